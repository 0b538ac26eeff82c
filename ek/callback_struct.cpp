// Default callbacks of the callback record.
#include "ek/callback_struct.h"

namespace {
// Fills some slots with default functions, stored behind one generic pointer type.
int answerTrue() { return 1; }
Ek_CallbackPair answerZeroPair() { return Ek_CallbackPair{0, 0}; }
void doNothing() {}

template <typename Function> Ek_CallbackStruct::Slot asSlot(Function function)
{
    // The slot must be cast back to the function's real type before the call.
    return reinterpret_cast<Ek_CallbackStruct::Slot>(function);
}
} // namespace

Ek_CallbackStruct::Ek_CallbackStruct()
{
    for (Slot& slot : callbacks)
        slot = nullptr;
    // Slots count from 1, so slot 19 is callbacks[18].
    callbacks[19 - 1] = asSlot(&answerTrue);
    callbacks[72 - 1] = asSlot(&answerTrue);
    for (int slot = 27; slot <= 29; ++slot)
        callbacks[slot - 1] = asSlot(&answerZeroPair);
    for (int slot = 30; slot <= 33; ++slot)
        callbacks[slot - 1] = asSlot(&doNothing);
}
