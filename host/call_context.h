// What the stand-in host knows about one call into the effect while it runs: the suites, handles, parameters
// and pixels the effect holds. Private to the host library.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "host/effect_host.h"
#include "host/guarded_block.h"

namespace hostsim {
struct CallContext;
class Host;
struct Frame;
} // namespace hostsim

// The effect reference handed to the effect: it leads back to the call.
struct EH_EffectRecord {
    hostsim::CallContext* call;
};

// A host memory handle: fenced memory, kept as a tombstone after disposal until the call ends so that a second
// disposal is seen instead of touching freed memory.
struct EH_HandleRecord {
    std::unique_ptr<hostsim::GuardedBlock> block;
    bool disposed = false;
};

namespace hostsim {

struct CallContext {
    Host* host = nullptr;
    int32_t selector = 0;
    int32_t time = 0;
    Frame* frame = nullptr;
    std::string label;
    EH_EffectRecord effect{this};
    GuardedBlock* outBlock = nullptr;
    EH_OutData* out = nullptr;
    std::map<std::pair<std::string, int32_t>, int64_t> suitesHeld;
    std::map<EH_HandleRecord*, std::unique_ptr<EH_HandleRecord>> handles;
    std::map<int32_t, int64_t> paramsOut;
    bool layerPixelsOut = false;
};

// The call running on this thread; the suites, which get no effect reference, find it here.
extern thread_local CallContext* t_currentCall;

const EH_BasicSuite* hostBasicSuite();
void fillCallbacks(EH_InData* in);
EH_Err hostCheckoutLayer(EH_EffectRef effect, int32_t index, int32_t checkout_id, const EH_RenderRequest* request,
                         int32_t time, int32_t time_step, uint32_t time_scale, EH_CheckoutResult* result);
EH_Err hostCheckoutLayerPixels(EH_EffectRef effect, int32_t checkout_id, EH_World** pixels);
EH_Err hostCheckoutOutput(EH_EffectRef effect, EH_World** output);

} // namespace hostsim
