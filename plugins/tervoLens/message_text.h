// Texts the effect writes into the host's 256-byte message text through the host's print service.
#pragma once

#include <string>

#include "host/effect_host.h"

namespace plugin {

extern const char kAboutFormat[];       // "tervo Lens %s"
extern const char kRenderErrorFormat[]; // "tervo Lens rendering error:\n\n%s"

// Formats `format` (one %s) with the argument into the message text. The argument is cut first so that the
// whole text fits 255 characters and the zero byte, because the service itself has no bound. Answers whether
// the service wrote the whole text; a missing print service raises the missing-suite error.
bool printMessage(const EH_InData* in, EH_OutData* out, const char* format, std::string argument);

} // namespace plugin
