// The render's exception for a host refusal: only its host error code reaches the host.
#pragma once

#include <stdexcept>
#include <string>

#include "host/effect_host.h"

namespace plugin {

class PluginException : public std::runtime_error {
public:
    PluginException(const std::string& message, EH_Err code) : std::runtime_error(message), m_code(code) {}
    EH_Err code() const { return m_code; }

private:
    EH_Err m_code;
};

} // namespace plugin
