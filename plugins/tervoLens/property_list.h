// The effect's property list: the one table the host reads before it loads the module, and its byte layout.
#pragma once

#include <cstdint>
#include <vector>

#include "host/effect_host.h"

namespace plugin {

constexpr uint32_t kEffectVersion = EH_EFFECT_VERSION_1_0;
constexpr uint32_t kOutFlags = EH_OUT_FLAG_DEEP_COLOR_AWARE;
constexpr uint32_t kOutFlags2 = EH_OUT_FLAG2_SUPPORTS_SMART_RENDER | EH_OUT_FLAG2_FLOAT_COLOR_AWARE;

// Version 0, the count, then per property: vendor "8BIM", key, id 0, the unpadded value length and the value
// zero-padded to four bytes. Numbers and four-character codes are 32-bit little-endian.
std::vector<uint8_t> propertyListBytes();

} // namespace plugin
