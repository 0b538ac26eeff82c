// The stand-in host: loading, selectors, parameters, worlds and frames.
#include "host/stand_in_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "host/call_context.h"
#include "host/quoted_name.h"

namespace hostsim {

namespace {

// Guards g_worlds, which is shared by the worlds of all Host objects, not kept per host.
ForkHeldMutex g_worldsMutex;
// Addresses of the EH_World inside each registered HostWorld. HostWorld cannot be copied, so an
// address stays tied to one world until forgetWorld removes it.
std::set<const EH_World*> g_worlds;

void registerWorld(const HostWorld* world) {
    std::lock_guard<std::mutex> lock(g_worldsMutex);
    g_worlds.insert(&world->world);
}

// Erasing an address that is not in the set does nothing, so a world may be forgotten twice, as
// happens when makeWorld refuses a new size for an existing world and the world is destroyed
// later.
void forgetWorld(const HostWorld* world) {
    std::lock_guard<std::mutex> lock(g_worldsMutex);
    g_worlds.erase(&world->world);
}

// Only a dot in the last path component counts as the start of an extension: "/x/mod.so" gives
// "/x/mod.pipl", while "/a.b/mod" has its dot before the last slash and gives "/a.b/mod.pipl".
std::string piplPathOf(const std::string& modulePath) {
    const size_t slash = modulePath.rfind('/');
    const size_t dot = modulePath.rfind('.');
    const std::string stem = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                 ? modulePath
                                 : modulePath.substr(0, dot);
    return stem + ".pipl";
}

bool parseNumber(const std::string& text, double* value) {
    // For empty text strtod would stop at the terminating zero, and the test below would take that
    // for a complete number 0.
    if (text.empty()) return false;
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    // The whole text must have been consumed, so "5x" is refused; the finite test refuses "inf",
    // "nan" and overflowing input such as "1e999".
    return *end == '\0' && std::isfinite(*value);
}

// The length is bounded by the array, so a name that fills it without a terminating zero is still
// read within bounds.
std::string nameOf(const EH_ParamDef& def) { return std::string(def.name, strnlen(def.name, sizeof def.name)); }

const char* selectorLabel(int32_t selector) {
    switch (selector) {
    case EH_SELECTOR_ABOUT: return "about";
    case EH_SELECTOR_GLOBAL_SETUP: return "global set-up";
    case EH_SELECTOR_PARAMS_SETUP: return "parameter set-up";
    case EH_SELECTOR_SMART_PRE_RENDER: return "pre-render";
    case EH_SELECTOR_SMART_RENDER: return "render";
    // run() appends the selector's number to the label, which tells apart the selectors that share
    // this word.
    default: return "selector";
    }
}

} // namespace

// The address leaves the registry before the members go, so knownWorld stops answering for this
// world before its pixels are freed.
HostWorld::~HostWorld() {
    if (block) forgetWorld(this);
}

// Tries 1 to 9 significant digits, nine being enough for any finite float to read back exactly,
// and keeps the shortest text that does. The first match is not always the shortest: 100 reads
// back from "1e+02" at one digit, but three digits give "100". On equal length the lower precision
// stays. A NaN equals nothing, so its text is empty.
std::string floatText(float value) {
    std::string best;
    for (int precision = 1; precision <= 9; ++precision) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*g", precision, double(value));
        if (std::strtof(text, nullptr) == value && (best.empty() || std::strlen(text) < best.size())) best = text;
    }
    return best;
}

// Looks the pointer up by address alone and reads host_data only after a match, so an unknown
// pointer, or a copy of a world at another address, is refused without being dereferenced. On
// false, *hostWorld is left untouched.
bool knownWorld(const EH_World* world, const HostWorld** hostWorld) {
    std::lock_guard<std::mutex> lock(g_worldsMutex);
    if (!world || !g_worlds.count(world)) return false;
    *hostWorld = static_cast<const HostWorld*>(world->host_data);
    return true;
}

Host::Host() = default;

Host::~Host() { unload(); }

// The property list is checked in full before dlopen, because opening a module already runs its
// initialisers; a list that does not describe an effect is refused without running any of them. A
// module loaded earlier is gone even when the new load fails.
bool Host::load(const std::string& modulePath, std::string* error) {
    unload();
    if (!m_pipl.read(piplPathOf(modulePath), error)) return false;
    for (const PiplProperty& p : m_pipl.properties())
        if (p.vendor != fourCharCode("8BIM") || p.id != 0) {
            *error = "property list: a property of another vendor or id";
            return false;
        }
    uint32_t kind = 0;
    std::string entryName;
    if (!m_pipl.number(fourCharCode("kind"), &kind) || kind != fourCharCode("eFKT")) {
        *error = "property list: not an effect";
        return false;
    }
    if (!m_pipl.zeroText(fourCharCode("8664"), &entryName) || entryName.empty()) {
        *error = "property list: no entry point for 64-bit code";
        return false;
    }
    // RTLD_NOW makes an unresolved function fail here, with a message, instead of at its first
    // call in the middle of a render. RTLD_LOCAL keeps the module's symbols from serving libraries
    // loaded later.
    m_module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module) {
        const char* why = dlerror();
        *error = "cannot load the module: " + withNameQuoted(why ? why : modulePath, modulePath);
        return false;
    }
    m_entry = reinterpret_cast<EH_EntryPointFn>(dlsym(m_module, entryName.c_str()));
    if (!m_entry) {
        *error = "the module has no entry point \"" + entryName + "\"";
        // The module is open by now, so this path has to close it; the earlier failures had
        // nothing to close.
        unload();
        return false;
    }
    return true;
}

// Can be called repeatedly or with nothing loaded. The entry pointer is cleared before the module
// is closed, since it points into the module's code. The property list and the ledger keep their
// contents.
void Host::unload() {
    m_entry = nullptr;
    if (m_module) dlclose(m_module);
    m_module = nullptr;
    std::lock_guard<std::mutex> lock(m_paramMutex);
    m_definitions.clear();
    m_valuesAtTime.clear();
    m_declaredParams = 0;
}

// Runs the module's entry point through run(). Without a loaded module it answers EH_ERR_INTERNAL
// before run() is reached, so no call is counted and neither message nor answer is written.
EH_Err Host::invoke(int32_t selector, CallContext& call, void* extra, std::string* message, EH_OutData* answer) {
    if (!m_entry) return EH_ERR_INTERNAL;
    // The lambda takes its captures by reference; that is sound because run() calls it before this
    // function returns.
    const EH_EntryPointFn entry = m_entry;
    return run(selector, call, message, answer, [&](EH_InData* in, EH_OutData* out) {
        return entry(selector, in, out, nullptr, nullptr, extra);
    });
}

// Takes the same path as a real call, including the checks of finishCall, but needs no loaded
// module because `body` stands where the entry point would.
EH_Err Host::callDirect(int32_t selector, Frame* frame, const std::function<EH_Err(EH_InData*, EH_OutData*)>& body,
                        std::string* message) {
    CallContext call;
    call.frame = frame;
    call.time = frame ? frame->setup.time : 0;
    return run(selector, call, message, nullptr, body);
}

// Every selector passes through here. It fills the in and out records, makes `call` the current
// one, runs the body, copies the results out and then lets finishCall check what the effect left
// behind. The returned code is the body's own: problems found by the checks go to the ledger and
// do not change it.
EH_Err Host::run(int32_t selector, CallContext& call, std::string* message, EH_OutData* answer,
                 const std::function<EH_Err(EH_InData*, EH_OutData*)>& body) {
    call.host = this;
    call.selector = selector;
    call.label = std::string(selectorLabel(selector)) + " " + std::to_string(selector) +
                 (call.frame ? " at time " + std::to_string(call.time) : "");
    // The out record lives in a guarded block rather than on the stack, so that a write past its
    // end hits guard bytes that finishCall can inspect. The block is local to this function, and
    // finishCall clears the pointers to it.
    GuardedBlock outBlock(sizeof(EH_OutData));
    call.outBlock = &outBlock;
    call.out = reinterpret_cast<EH_OutData*>(outBlock.data());
    EH_InData in{};
    in.effect = &call.effect;
    in.current_time = call.time;
    in.time_step = kTimeStep;
    in.time_scale = kTimeScale;
    if (call.frame) {
        in.width = call.frame->setup.layerWidth;
        in.height = call.frame->setup.layerHeight;
        in.downsample_x = call.frame->setup.downsampleX;
        in.downsample_y = call.frame->setup.downsampleY;
    } else {
        // Without a frame the sizes stay 0 from the initialiser, but a zeroed ratio would be 0/0,
        // so the scale is set to 1/1.
        in.downsample_x = in.downsample_y = EH_Ratio{1, 1};
    }
    in.basic_suite = hostBasicSuite();
    fillCallbacks(&in);
    m_ledger.count(&LedgerTotals::calls);

    // The previous context is kept and put back afterwards, so a call started inside another one
    // leaves the outer call current again. An exception does not skip this, because it is caught
    // below.
    CallContext* const outer = t_currentCall;
    t_currentCall = &call;
    // Stays the answer when the body throws, since the assignment from body() then never happens.
    EH_Err code = EH_ERR_INTERNAL;
    try {
        code = body(&in, call.out);
    } catch (...) {
        m_ledger.problem(call.label + ": an exception reached the host");
    }
    t_currentCall = outer;

    // The search stops at the size of the field, and assign() below takes the length found, so
    // text without a terminating zero is reported and still copied within bounds.
    const size_t length = strnlen(call.out->message, EH_MESSAGE_TEXT_SIZE);
    if (length == EH_MESSAGE_TEXT_SIZE) m_ledger.problem(call.label + ": message text without its terminating zero");
    if (message) message->assign(call.out->message, length);
    // Both copies must come before finishCall, which sets call.out to null.
    if (answer) *answer = *call.out;
    // The count is taken whatever code the effect answered; callers that care check the code.
    if (selector == EH_SELECTOR_PARAMS_SETUP) m_declaredParams = call.out->num_params;
    finishCall(call);
    return code;
}

// Compares what the effect took with what it gave back and enters each difference in the ledger
// under the call's label. It runs after every call, also after an exception, so whatever a
// selector borrows has to be returned before that same selector ends.
void Host::finishCall(CallContext& call) {
    auto problem = [&](const std::string& text) { m_ledger.problem(call.label + ": " + text); };
    if (!call.outBlock->intact()) problem("write past the 256 bytes of the message text");
    call.outBlock = nullptr;
    call.out = nullptr;
    if (call.frame) {
        // A frame has no output block during its first pre-render, hence the test for the block.
        // On a reused frame the output world of the last render is checked in the pre-render too.
        if (call.frame->input.block && !call.frame->input.block->intact()) problem("input world's guards broken");
        if (call.frame->output.block && !call.frame->output.block->intact()) problem("output world's guards broken");
    }
    // An entry stays in the map after its release with a count of 0; any other count is reported.
    for (const auto& held : call.suitesHeld)
        if (held.second != 0)
            problem("suite \"" + held.first.first + "\" version " + std::to_string(held.first.second) +
                    " not released (" + std::to_string(held.second) + ")");
    for (const auto& handle : call.handles)
        if (!handle.second->disposed) problem("handle of " + std::to_string(handle.second->block->size()) +
                                              " bytes outlived the call");
    call.handles.clear();
    for (const auto& out : call.paramsOut)
        if (out.second != 0) problem("parameter " + std::to_string(out.first) + " not checked in");
    // The host releases the layer's pixels itself once the render is over.
    if (call.layerPixelsOut) m_ledger.count(&LedgerTotals::layerPixelReleases);
    call.layerPixelsOut = false;
}

EH_Err Host::about(std::string* text) {
    CallContext call;
    return invoke(EH_SELECTOR_ABOUT, call, nullptr, text, nullptr);
}

// The record is compared with the property list even when the effect answers an error. A
// difference goes to the ledger only, so callers that look at the code alone, as setUp does, do
// not see it.
EH_Err Host::globalSetup(EH_OutData* answer) {
    CallContext call;
    EH_OutData out{};
    const EH_Err code = invoke(EH_SELECTOR_GLOBAL_SETUP, call, nullptr, nullptr, &out);
    if (answer) *answer = out;
    const struct {
        const char* key;
        uint32_t declared;
    } agreements[] = {{"eVER", out.version}, {"eGLO", out.out_flags}, {"eGL2", out.out_flags2}};
    for (const auto& a : agreements) {
        uint32_t listed = 0;
        // Packs four characters with the first in the highest byte: "eVER" becomes 0x65564552. The
        // cast to uint8_t keeps a negative char from spreading its sign over the higher bytes.
        const uint32_t key = uint32_t(uint8_t(a.key[0])) << 24 | uint32_t(uint8_t(a.key[1])) << 16 |
                             uint32_t(uint8_t(a.key[2])) << 8 | uint32_t(uint8_t(a.key[3]));
        if (!m_pipl.number(key, &listed) || listed != a.declared)
            m_ledger.problem(std::string("global set-up: ") + a.key + " of the property list differs");
    }
    return code;
}

// Clears the earlier definitions and per-time values first, so that running it again does not
// register each parameter twice. The lock ends with the inner block, because receiveParam takes
// the same mutex while the effect registers its parameters.
EH_Err Host::paramsSetup() {
    {
        std::lock_guard<std::mutex> lock(m_paramMutex);
        m_definitions.clear();
        m_valuesAtTime.clear();
    }
    CallContext call;
    return invoke(EH_SELECTOR_PARAMS_SETUP, call, nullptr, nullptr, nullptr);
}

EH_Err Host::plainCall(int32_t selector) {
    CallContext call;
    return invoke(selector, call, nullptr, nullptr, nullptr);
}

// Stops at the first step that fails and names it in *error. The about step must also produce some
// text: code 0 with an empty message counts as a failure.
bool Host::setUp(std::string* error) {
    std::string text;
    EH_Err code = about(&text);
    if (code != 0 || text.empty()) {
        *error = "about answered " + std::to_string(code) + " with \"" + text + "\"";
        return false;
    }
    if ((code = globalSetup()) != 0) {
        *error = "global set-up answered " + std::to_string(code);
        return false;
    }
    if ((code = paramsSetup()) != 0) {
        *error = "parameter set-up answered " + std::to_string(code);
        return false;
    }
    for (int32_t selector : {2, 3, 5, 22})
        if ((code = plainCall(selector)) != 0) {
            *error = "selector " + std::to_string(selector) + " answered " + std::to_string(code);
            return false;
        }
    return true;
}

// Stores the definition with a terminated name and, for a popup, the host's own copy of the
// choices. At most 4096 bytes of choice text are read. Definitions keep the order of registration.
void Host::receiveParam(const EH_ParamDef& def) {
    ParamDefinition p;
    p.def = def;
    p.def.name[EH_PARAM_NAME_SIZE - 1] = '\0';
    if (def.kind == EH_PARAM_POPUP && def.u.popup.choices) {
        // The choice text is copied during the call, as the interface promises the effect.
        p.choices.assign(def.u.popup.choices, strnlen(def.u.popup.choices, 4096));
        size_t start = 0;
        for (;;) {
            const size_t bar = p.choices.find('|', start);
            // For "Red|Green" the first round takes "Red" and moves start to 4; the second finds
            // no bar, and substr cuts the oversized length at the end of the text, giving "Green".
            // Empty text yields one empty item, and a trailing bar adds one.
            p.items.push_back(p.choices.substr(start, bar - start));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
    }
    if (def.kind == EH_PARAM_POPUP) p.def.u.popup.choices = nullptr; // never keep the effect's pointer
    std::lock_guard<std::mutex> lock(m_paramMutex);
    m_definitions.push_back(std::move(p));
}

// Answers a snapshot taken under the lock, which later registrations do not change. The popup
// pointer in it is null; the text is in `choices` and `items`.
std::vector<ParamDefinition> Host::definitions() const {
    std::lock_guard<std::mutex> lock(m_paramMutex);
    std::vector<ParamDefinition> copy = m_definitions;
    for (ParamDefinition& p : copy)
        if (p.def.kind == EH_PARAM_POPUP) p.def.u.popup.choices = nullptr;
    return copy;
}

// Finds the parameter by its registered id, not by its place in the list. The definition's value
// is the base, and a value set for exactly this time replaces it; there is no interpolation
// between times. An unknown id answers false and leaves *def untouched.
bool Host::paramValue(int32_t index, int32_t time, EH_ParamDef* def) {
    std::lock_guard<std::mutex> lock(m_paramMutex);
    for (const ParamDefinition& p : m_definitions) {
        if (p.def.id != index) continue;
        *def = p.def;
        def->id = index;
        // Lends the host's stored text, which holds only until m_definitions changes.
        if (def->kind == EH_PARAM_POPUP) def->u.popup.choices = p.choices.c_str();
        auto atTime = m_valuesAtTime.find(time);
        if (atTime != m_valuesAtTime.end()) {
            auto value = atTime->second.find(index);
            if (value != atTime->second.end()) {
                // The casts to int32_t below lose nothing, because setParam stores only whole
                // numbers within range for sliders and popups.
                if (def->kind == EH_PARAM_FLOAT_SLIDER) def->u.float_slider.value = value->second;
                else if (def->kind == EH_PARAM_SLIDER) def->u.slider.value = int32_t(value->second);
                else if (def->kind == EH_PARAM_POPUP) def->u.popup.value = int32_t(value->second);
            }
        }
        return true;
    }
    return false;
}

// Sets the first parameter with this name; on failure nothing is stored. A value for all times
// goes into the definition, a value for one time into m_valuesAtTime, where paramValue prefers it.
// Setting all times later does not remove values already set for single times.
bool Host::setParam(const std::string& name, const std::string& text, std::string* error, int32_t time) {
    std::lock_guard<std::mutex> lock(m_paramMutex);
    for (ParamDefinition& p : m_definitions) {
        if (nameOf(p.def) != name) continue;
        double value = 0;
        switch (p.def.kind) {
        case EH_PARAM_FLOAT_SLIDER: {
            // The bounds are floats: a value is in range when it is as a float, so that every bound the
            // message prints is taken; it is kept clamped to the bounds themselves.
            const EH_FloatSliderDef& f = p.def.u.float_slider;
            if (!parseNumber(text, &value) || !(float(value) >= f.valid_min) || !(float(value) <= f.valid_max)) {
                *error = name + ": " + text + " is not a number from " + floatText(f.valid_min) + " to " +
                         floatText(f.valid_max);
                return false;
            }
            // With a lower bound of 0.1f the message prints "0.1", but the double 0.1 lies just
            // below that float. The comparison as floats accepts it, and this line raises it to
            // the bound, about 0.1000000015.
            value = std::min(std::max(value, double(f.valid_min)), double(f.valid_max));
            if (time == kAllTimes) p.def.u.float_slider.value = value;
            break;
        }
        case EH_PARAM_SLIDER: {
            const EH_SliderDef& s = p.def.u.slider;
            // The number is judged by value, not by spelling: "1e1" is taken as 10, while "2.5" is
            // refused.
            if (!parseNumber(text, &value) || value != std::floor(value) || value < s.valid_min ||
                value > s.valid_max) {
                *error = name + ": " + text + " is not a whole number from " + std::to_string(s.valid_min) + " to " +
                         std::to_string(s.valid_max);
                return false;
            }
            if (time == kAllTimes) p.def.u.slider.value = int32_t(value);
            break;
        }
        case EH_PARAM_POPUP: {
            // 0 means "no match yet", which works because positions start at 1.
            value = 0;
            // An item's text goes before its position: with the items "3|2|1" the text "3" selects
            // position 1. Where two items have the same text, the last one wins.
            for (size_t i = 0; i < p.items.size(); ++i)
                if (p.items[i] == text) value = double(i + 1);
            double position = 0;
            if (value == 0 && parseNumber(text, &position) && position == std::floor(position) && position >= 1 &&
                position <= p.def.u.popup.num_choices)
                value = position;
            if (value == 0) {
                *error = name + ": \"" + text + "\" is none of \"" + p.choices + "\"";
                return false;
            }
            if (time == kAllTimes) p.def.u.popup.value = int32_t(value);
            break;
        }
        default: *error = name + " cannot be set"; return false;
        }
        // The definition keeps its own value here, so every other time still reads that.
        if (time != kAllTimes) m_valuesAtTime[time][p.def.id] = value;
        return true;
    }
    *error = "no parameter named \"" + name + "\"";
    return false;
}

// Gives `world` new zero-origin-independent geometry and pixels, and registers it only once both
// are in place. Zero width or height is accepted, as an empty render result needs it. On failure
// the world stays unregistered.
bool Host::makeWorld(int32_t width, int32_t height, int32_t depth, int32_t padding, int32_t ox, int32_t oy,
                     HostWorld* world, std::string* error) {
    // The world leaves the registry before its pixels are replaced, so knownWorld cannot answer
    // for it half built.
    if (world->block) forgetWorld(world);
    // Four channels of depth / 8 bytes each: 4, 8 or 16 bytes for depths 8, 16 and 32. At depth
    // 16, a width of 100 with padding 8 gives rows of 808 bytes.
    const uint64_t pixelBytes = uint64_t(depth / 8) * 4;
    // Negative sizes count as 0 here, since converting them to uint64_t would give huge values;
    // the test below refuses them. The row limit exists because row_bytes is an int32_t, and it
    // also keeps rowBytes times height within 64 bits.
    const uint64_t rowBytes = pixelBytes * uint64_t(width < 0 ? 0 : width) + uint64_t(padding < 0 ? 0 : padding);
    if (width < 0 || height < 0 || padding < 0 || padding % 4 != 0 || rowBytes > uint64_t(INT32_MAX)) {
        *error = "world size or padding refused";
        return false;
    }
    world->depth = depth;
    world->block.reset(); // the old pixels go before the new ones are had
    world->block.reset(new (std::nothrow) GuardedBlock(rowBytes * uint64_t(height)));
    // Either the block object or its pixel memory may be missing. Resetting the block keeps "has a
    // block" equal to "has pixels" for the code that tests it.
    if (!world->block || !world->block->data()) {
        world->block.reset();
        *error = "not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) + " " +
                 depthText(depth) + " world";
        return false;
    }
    // The last field is host_data, the way back from the EH_World to its HostWorld that knownWorld
    // casts.
    world->world = EH_World{width, height, int32_t(rowBytes), ox, oy, world};
    registerWorld(world);
    return true;
}

std::unique_ptr<Frame> Host::prepareFrame(const FrameSetup& setup, int32_t width, int32_t height, int32_t depth,
                                          std::string* error) {
    auto frame = std::make_unique<Frame>();
    frame->setup = setup;
    if (!makeWorld(width, height, depth, setup.rowPadding, setup.originX, setup.originY, &frame->input, error))
        return nullptr;
    frame->input.depthHidden = setup.hideInputDepth;
    return frame;
}

// Makes the input world at the picture's size and depth, then fills it from the picture.
std::unique_ptr<Frame> Host::prepareFrame(const FrameSetup& setup, const Picture& input, std::string* error) {
    std::unique_ptr<Frame> frame = prepareFrame(setup, input.width, input.height, input.depth, error);
    if (!frame) return nullptr;
    // Rows are copied one at a time because the world's rows may carry padding that the picture's
    // do not; the padding bytes are not written.
    for (int32_t y = 0; y < input.height; ++y)
        std::memcpy(frame->input.block->data() + uint64_t(y) * uint64_t(frame->input.world.row_bytes),
                    input.bytes.data() + uint64_t(y) * input.rowBytes(), input.rowBytes());
    return frame;
}

// Pre-render settles the result rectangle, the output world is made or reused to fit it, and then
// render runs. Input and output worlds stay in the frame, so rendering it again with another time
// needs no new memory while the geometry stays the same.
bool Host::render(Frame& frame) {
    // A reused frame still holds the texts of its last render, and rendered() would count them as
    // failures of this one.
    frame.message.clear();
    frame.hostFailure.clear();
    EH_PreRenderExtra pre{};
    const EH_World& in = frame.input.world;
    pre.output_request.rect = {in.origin_x, in.origin_y, in.origin_x + in.width, in.origin_y + in.height};
    pre.output_request.channel_mask = 0xf;
    pre.checkout_layer = &hostCheckoutLayer;
    CallContext preCall;
    preCall.frame = &frame;
    preCall.time = frame.setup.time;
    frame.preRenderCode = invoke(EH_SELECTOR_SMART_PRE_RENDER, preCall, &pre, &frame.message, nullptr);
    frame.resultRect = pre.result_rect;
    frame.maxResultRect = pre.max_result_rect;
    // Message text counts as a failure even when the code is 0. The render step is then skipped,
    // and its code is reset so that none from an earlier render remains.
    if (frame.preRenderCode != 0 || !frame.message.empty()) {
        frame.renderCode = 0;
        return false;
    }

    const EH_Rect& r = pre.result_rect;
    // An empty or inverted rectangle becomes a 0x0 world at origin 0,0, and the render selector is
    // still called.
    const bool empty = r.left >= r.right || r.top >= r.bottom;
    const int32_t width = empty ? 0 : r.right - r.left, height = empty ? 0 : r.bottom - r.top;
    const int32_t ox = empty ? 0 : r.left, oy = empty ? 0 : r.top;
    std::string error;
    const EH_World& out = frame.output.world;
    if (!frame.output.block || out.width != width || out.height != height || out.origin_x != ox ||
        out.origin_y != oy || frame.output.depth != frame.input.depth) {
        if (!makeWorld(width, height, frame.input.depth, frame.setup.rowPadding, ox, oy, &frame.output, &error)) {
            frame.hostFailure = error;
            return false;
        }
    }
    // A reused world still holds the previous render's pixels, which could pass for freshly
    // written ones without the fill.
    if (frame.setup.scribbleOutput)
        std::memset(frame.output.block->data(), 0x5A, size_t(frame.output.block->size()));

    EH_RenderExtra extra{&hostCheckoutLayerPixels, &hostCheckoutOutput};
    // A second context, so nothing checked out in pre-render carries over: finishCall has already
    // settled the first one.
    CallContext renderCall;
    renderCall.frame = &frame;
    renderCall.time = frame.setup.time;
    frame.renderCode = invoke(EH_SELECTOR_SMART_RENDER, renderCall, &extra, &frame.message, nullptr);
    return frame.rendered();
}

// Copies the output world into a picture without the row padding. A frame that has no output
// world, or a size makePicture refuses, gives the picture as it stands, and the reason is dropped.
// It does not check whether the last render succeeded; Frame::rendered() tells that.
Picture Host::output(const Frame& frame) const {
    Picture picture;
    std::string ignored;
    const HostWorld& w = frame.output;
    if (!w.block || !makePicture(w.world.width, w.world.height, w.depth, &picture, &ignored)) return picture;
    for (int32_t y = 0; y < w.world.height; ++y)
        std::memcpy(picture.bytes.data() + uint64_t(y) * picture.rowBytes(),
                    w.block->data() + uint64_t(y) * uint64_t(w.world.row_bytes), picture.rowBytes());
    return picture;
}

} // namespace hostsim
