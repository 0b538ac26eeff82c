// The stand-in host: loads an effect module through its property list, drives its selectors the way a host
// does, serves every callback and suite with fault knobs, fences every block it hands out with guard bytes and
// keeps a ledger of what the effect took and gave back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/effect_host.h"
#include "host/fault_knobs.h"
#include "host/fork_held_mutex.h"
#include "host/guarded_block.h"
#include "host/ledger.h"
#include "host/picture.h"
#include "host/pipl_reader.h"

namespace hostsim {

// A parameter definition as the effect registered it, with the host's own copy of the choice text.
struct ParamDefinition {
    EH_ParamDef def;
    std::string choices;
    std::vector<std::string> items; // popup items, split at '|'
};

// A world the host owns: pixels fenced by guard bytes, rows row_bytes apart.
struct HostWorld {
    HostWorld() = default;
    HostWorld(const HostWorld&) = delete;
    HostWorld& operator=(const HostWorld&) = delete;
    ~HostWorld();

    EH_World world{};
    int32_t depth = 8;
    bool depthHidden = false;
    std::unique_ptr<GuardedBlock> block;
};

struct FrameSetup {
    int32_t time = 0;
    int32_t layerWidth = 0; // the full-size layer; the worlds are this size times the downsample factors
    int32_t layerHeight = 0;
    EH_Ratio downsampleX{1, 1};
    EH_Ratio downsampleY{1, 1};
    int32_t originX = 0; // origin of the input world, and so of the output world
    int32_t originY = 0;
    int32_t rowPadding = 0; // bytes added to every row of both worlds; a multiple of 4
    bool hideInputDepth = false; // the pixel-data suite answers no pixels for the input world at any depth
    bool scribbleOutput = true; // fill the output world with a pattern before each render, so that pixels the
                                // effect leaves unwritten show
};

struct Frame {
    FrameSetup setup;
    HostWorld input;
    HostWorld output;
    EH_Err preRenderCode = 0;
    EH_Err renderCode = 0;
    std::string message; // the message text the render wrote, if any
    std::string hostFailure; // what the host itself could not do for the render (its output world), if anything
    EH_Rect resultRect{};
    EH_Rect maxResultRect{};
    // Rendered: the host made its worlds, both steps answered 0 and the render wrote no message.
    bool rendered() const { return hostFailure.empty() && preRenderCode == 0 && renderCode == 0 && message.empty(); }
};

struct CallContext;

class Host {
public:
    static constexpr int32_t kAllTimes = INT32_MIN;
    static constexpr int32_t kTimeStep = 1;
    static constexpr uint32_t kTimeScale = 24;

    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Reads the property list beside the module (same name, extension .pipl), checks that it describes an
    // effect, opens the module and finds the entry point the list names for 64-bit code.
    bool load(const std::string& modulePath, std::string* error);
    void unload();
    bool loaded() const { return m_entry != nullptr; }
    const PropertyList& propertyList() const { return m_pipl; }

    // Selectors. Each answers the effect's code; problems go to the ledger.
    EH_Err about(std::string* text);
    // Also checks that the version and flags equal what the property list declares.
    EH_Err globalSetup(EH_OutData* answer = nullptr);
    EH_Err paramsSetup();
    // A selector with no extra record (2, 3, 5, 22 and the like).
    EH_Err plainCall(int32_t selector);
    // about, global set-up, parameter set-up, then the selectors 2, 3, 5 and 22 that must answer 0.
    bool setUp(std::string* error);

    // Parameters as registered, in order, and the count the effect declared.
    std::vector<ParamDefinition> definitions() const;
    int32_t declaredParamCount() const { return m_declaredParams; }
    // NAME=VALUE, checked against the valid range; popups take an item's text or its 1-based position.
    // With a time, the value holds at that time only.
    bool setParam(const std::string& name, const std::string& value, std::string* error, int32_t time = kAllTimes);

    // Worlds from a picture already at the downsampled size.
    std::unique_ptr<Frame> prepareFrame(const FrameSetup& setup, const Picture& input, std::string* error);
    // A frame whose input world (width x height at depth, zero-filled) the caller fills through
    // frame->input.block; render it again and again with other times, its worlds are reused.
    std::unique_ptr<Frame> prepareFrame(const FrameSetup& setup, int32_t width, int32_t height, int32_t depth,
                                        std::string* error);
    // Pre-render, then render. Answers whether the frame was rendered.
    bool render(Frame& frame);
    Picture output(const Frame& frame) const;

    // Runs `body` as if it were the effect inside a call with the given selector (and frame, when not null):
    // the callbacks and suites serve it and the call is checked when it returns. For tests of the effect's parts.
    EH_Err callDirect(int32_t selector, Frame* frame, const std::function<EH_Err(EH_InData*, EH_OutData*)>& body,
                      std::string* message = nullptr);

    Ledger& ledger() { return m_ledger; }
    FaultKnobs& faults() { return m_faults; }
    EH_EntryPointFn entry() const { return m_entry; }

    // Used by the callbacks.
    bool paramValue(int32_t index, int32_t time, EH_ParamDef* def);
    void receiveParam(const EH_ParamDef& def);

private:
    EH_Err invoke(int32_t selector, CallContext& call, void* extra, std::string* message, EH_OutData* answer);
    EH_Err run(int32_t selector, CallContext& call, std::string* message, EH_OutData* answer,
               const std::function<EH_Err(EH_InData*, EH_OutData*)>& body);
    void finishCall(CallContext& call);
    bool makeWorld(int32_t width, int32_t height, int32_t depth, int32_t padding, int32_t ox, int32_t oy,
                   HostWorld* world, std::string* error);

    void* m_module = nullptr;
    EH_EntryPointFn m_entry = nullptr;
    PropertyList m_pipl;
    Ledger m_ledger;
    FaultKnobs m_faults;
    int32_t m_declaredParams = 0;

    mutable ForkHeldMutex m_paramMutex;
    std::vector<ParamDefinition> m_definitions;
    std::map<int32_t, std::map<int32_t, double>> m_valuesAtTime; // time -> id -> value
};

// The shortest decimal text that reads back as exactly this float ("0.001", "3.4028235e+38").
std::string floatText(float value);

// Worlds the host has handed out; the pixel-data suite answers only for these.
bool knownWorld(const EH_World* world, const HostWorld** hostWorld);

} // namespace hostsim
