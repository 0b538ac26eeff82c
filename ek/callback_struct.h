// A record of 80 callback slots with harmless defaults in a few of them.
#pragma once

#include <cstdint>

#include "bsc/export.h"

struct TERVO_EXPORT Ek_CallbackStruct {
    using Slot = void (*)();
    static constexpr int kSlotCount = 80;

    // Clears every slot, then installs the defaults (slots counted from 1): 19 and 72 answer true, 27 to 29
    // answer two zero 64-bit words, 30 to 33 do nothing.
    Ek_CallbackStruct();

    Slot callbacks[kSlotCount];
};

// The value the slots 27 to 29 answer.
struct Ek_CallbackPair {
    uint64_t first;
    uint64_t second;
};
