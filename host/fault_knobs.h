// Fault knobs: every host callback and suite function can be told to fail its Nth call, or every call, with a
// given error code, or with code 0 and no result (a null world, suite, handle or pixel pointer).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/effect_host.h"
#include "host/fork_held_mutex.h"

namespace hostsim {

// knob, its name on the command line
#define HOSTSIM_KNOB_TABLE(X)                            \
    X(AddParam, "add-param")                             \
    X(CheckoutParam, "checkout-param")                   \
    X(CheckinParam, "checkin-param")                     \
    X(CopyString, "copy-string")                         \
    X(CheckoutLayer, "checkout-layer")                   \
    X(CheckoutLayerPixels, "checkout-layer-pixels")      \
    X(CheckoutOutput, "checkout-output")                 \
    X(AcquireSuite, "acquire-suite")                     \
    X(ReleaseSuite, "release-suite")                     \
    X(Print, "print")                                    \
    X(HandleNew, "handle-new")                           \
    X(HandleLock, "handle-lock")                         \
    X(HandleDispose, "handle-dispose")                   \
    X(PixelData8, "pixel-data-8")                        \
    X(PixelData16, "pixel-data-16")                      \
    X(PixelDataFloat, "pixel-data-float")

enum class Knob : int {
#define HOSTSIM_KNOB_ENUM(knob, name) knob,
    HOSTSIM_KNOB_TABLE(HOSTSIM_KNOB_ENUM)
#undef HOSTSIM_KNOB_ENUM
        Count
};
constexpr int kKnobCount = int(Knob::Count);

const char* knobName(Knob knob);
bool knobFromName(const std::string& name, Knob* knob);

struct FaultSpec {
    Knob knob = Knob::AddParam;
    int64_t nth = 0;   // 1-based call number; 0 fails every call
    EH_Err code = 0;   // 0: no error and no result
};

// "knob:N:code" or "knob:every:code"; false with a reason for anything else.
bool parseFaultSpec(const std::string& text, FaultSpec* spec, std::string* error);

class FaultKnobs {
public:
    void add(const FaultSpec& spec);
    void clear();
    // Counts the call and says whether it is to fail, and with which code. Safe from any thread.
    bool fire(Knob knob, EH_Err* code);
    int64_t calls(Knob knob) const { return m_calls[int(knob)].load(); }

private:
    ForkHeldMutex m_mutex; // guards m_specs while they are set; renders only read them
    std::vector<FaultSpec> m_specs;
    std::atomic<int64_t> m_calls[kKnobCount] = {};
};

} // namespace hostsim
