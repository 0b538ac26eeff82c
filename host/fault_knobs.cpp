// Fault knobs of the stand-in host.
#include "host/fault_knobs.h"

#include <cstdlib>

namespace hostsim {

namespace {

// Turns fault texts into rules and decides, call by call, which host calls fail. parseFaultSpec
// makes a FaultSpec from a text, add() appends it to the rules, and fire() counts a call and looks
// for a rule that fits it. The names here come from the same table as the Knob enum, so a knob's
// number is its index.
const char* const kKnobNames[] = {
#define HOSTSIM_KNOB_NAME(knob, name) name,
    HOSTSIM_KNOB_TABLE(HOSTSIM_KNOB_NAME)
#undef HOSTSIM_KNOB_NAME
};

bool parseInteger(const std::string& text, int64_t* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0') return false;
    *value = v;
    return true;
}

} // namespace

const char* knobName(Knob knob) { return kKnobNames[int(knob)]; }

bool knobFromName(const std::string& name, Knob* knob) {
    for (int k = 0; k < kKnobCount; ++k)
        if (name == kKnobNames[k]) {
            *knob = Knob(k);
            return true;
        }
    return false;
}

bool parseFaultSpec(const std::string& text, FaultSpec* spec, std::string* error) {
    const size_t first = text.find(':');
    // "print:3:-1" splits into the knob "print", the call number 3 and the code -1.
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) {
        *error = "--fail takes knob:N:code or knob:every:code";
        return false;
    }
    // Filled apart from *spec, so a refused text leaves the caller's spec as it was.
    FaultSpec parsed;
    if (!knobFromName(text.substr(0, first), &parsed.knob)) {
        *error = "unknown knob '" + text.substr(0, first) + "'";
        return false;
    }
    const std::string nth = text.substr(first + 1, second - first - 1);
    int64_t code = 0;
    if (nth == "every") parsed.nth = 0;
    else if (!parseInteger(nth, &parsed.nth) || parsed.nth < 1) {
        *error = "call number must be 1 or more, or 'every'";
        return false;
    }
    if (!parseInteger(text.substr(second + 1), &code) || code < INT32_MIN || code > INT32_MAX) {
        *error = "error code must be a 32-bit integer";
        return false;
    }
    parsed.code = EH_Err(code);
    *spec = parsed;
    return true;
}

void FaultKnobs::add(const FaultSpec& spec) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_specs.push_back(spec);
}

void FaultKnobs::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_specs.clear();
    // With the counts back at zero, a later rule's call number starts from 1 again.
    for (auto& calls : m_calls) calls.store(0);
}

bool FaultKnobs::fire(Knob knob, EH_Err* code) {
    // Counted whether or not a rule fits, so a rule for call 3 fires on the third call since the
    // last clear(). Where several rules fit, the one added first gives the code.
    const int64_t call = ++m_calls[int(knob)];
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const FaultSpec& spec : m_specs)
        if (spec.knob == knob && (spec.nth == 0 || spec.nth == call)) {
            *code = spec.code;
            return true;
        }
    return false;
}

} // namespace hostsim
