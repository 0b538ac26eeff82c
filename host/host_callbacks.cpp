// The callbacks and suites the stand-in host serves: each checks its arguments, honours its fault knob and
// books what it gives out with the call that asked.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "host/call_context.h"
#include "host/stand_in_host.h"

namespace hostsim {

// Answers what an effect asks of the host while one of its calls runs: parameters, strings,
// suites, handles, pixel data and layer worlds. The entry points find the running call through
// this per-thread pointer and refuse when it is null, so a thread without a call of its own gets
// nothing. A fault knob may then force a refusal. What is still held is booked in the call itself,
// so a give-back is matched against the call that took, while running totals and problems go to
// the host's ledger.
thread_local CallContext* t_currentCall = nullptr;

namespace {

// The call an effect reference leads to; a reference that is not the running call's is a problem.
CallContext* callOf(EH_EffectRef effect, const char* what) {
    CallContext* call = t_currentCall;
    // Without a running call there is no host and so no ledger to report to: the refusal is
    // silent.
    if (!call) return nullptr;
    // The reference is compared by address with the call's own member, so a copy of it counts as
    // foreign.
    if (effect != &call->effect) {
        call->host->ledger().problem(call->label + ": " + what + " with a foreign effect reference");
        return nullptr;
    }
    return call;
}

// Counts the call on the knob; true when the knob fires (then *code is what to answer).
bool faulted(CallContext* call, Knob knob, EH_Err* code) { return call->host->faults().fire(knob, code); }

void problem(CallContext* call, const std::string& text) { call->host->ledger().problem(call->label + ": " + text); }

// ----- interaction and utility callbacks

EH_Err addParam(EH_EffectRef effect, int32_t index, const EH_ParamDef* def) {
    CallContext* call = callOf(effect, "add parameter");
    if (!call) return EH_ERR_BAD_PARAMETER;
    EH_Err code;
    // The knob is asked before the arguments are checked, so a malformed request uses up a count
    // as well.
    if (faulted(call, Knob::AddParam, &code)) return code;
    // This is only booked: the definition is still received and the effect sees no error.
    if (call->selector != EH_SELECTOR_PARAMS_SETUP) problem(call, "parameter added outside parameter set-up");
    if (index != -1 || !def) {
        problem(call, "add parameter without index -1 or definition");
        return EH_ERR_BAD_PARAMETER;
    }
    call->host->receiveParam(*def);
    return EH_ERR_NONE;
}

// Fills the definition first and books the checkout only once that has worked, so a refused
// checkout owes no check-in.
EH_Err checkoutParam(EH_EffectRef effect, int32_t index, int32_t time, int32_t time_step, uint32_t time_scale,
                     EH_ParamDef* def) {
    CallContext* call = callOf(effect, "parameter checkout");
    if (!call) return EH_ERR_BAD_PARAMETER;
    EH_Err code;
    if (faulted(call, Knob::CheckoutParam, &code)) return code;
    if (!def) return EH_ERR_BAD_PARAMETER;
    if (!call->host->paramValue(index, time, def)) return EH_ERR_BAD_PARAMETER; // never registered
    call->host->ledger().checkout({index, time, time_step, time_scale});
    call->host->ledger().count(&LedgerTotals::paramsCheckedOut);
    // Counted per index, as one parameter may be out several times: two checkouts of index 3 leave
    // 2 here and need two check-ins.
    ++call->paramsOut[index];
    return EH_ERR_NONE;
}

// A check-in the host refuses still gives the parameter back: the effect has done its part.
EH_Err checkinParam(EH_EffectRef effect, EH_ParamDef* def) {
    CallContext* call = callOf(effect, "parameter check-in");
    if (!call) return EH_ERR_BAD_PARAMETER;
    EH_Err code = EH_ERR_NONE;
    // The fault is remembered, not returned at once, so that the booking below still happens; a
    // bad argument outranks the knob's code.
    const bool fault = faulted(call, Knob::CheckinParam, &code);
    if (!def) {
        problem(call, "check-in without a definition");
        return EH_ERR_BAD_PARAMETER;
    }
    // The checkout is found by the id in the definition, not by its address, so the id must still
    // be the index that was checked out.
    auto out = call->paramsOut.find(def->id);
    // An entry stays in the map at zero after its last check-in, hence both tests.
    if (out == call->paramsOut.end() || out->second == 0) {
        problem(call, "parameter " + std::to_string(def->id) + " checked in without a checkout");
        return EH_ERR_BAD_PARAMETER;
    }
    --out->second;
    call->host->ledger().count(&LedgerTotals::paramsCheckedIn);
    return fault ? code : EH_ERR_NONE;
}

EH_Err copyString(char* destination, size_t destination_size, const char* source) {
    CallContext* call = t_currentCall;
    if (!call) return EH_ERR_BAD_PARAMETER;
    EH_Err code;
    if (faulted(call, Knob::CopyString, &code)) return code;
    if (!destination || !source || destination_size == 0) return EH_ERR_BAD_PARAMETER;
    // One byte is kept for the terminator: with a destination of 4 bytes, "smooth" becomes "smo"
    // and a zero byte. A cut string is still answered with success, and a size of 1 gives an empty
    // string.
    const size_t length = strnlen(source, destination_size - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
    return EH_ERR_NONE;
}

// ----- suites

int32_t ansiPrint(char* buffer, const char* format, ...) {
    // Errors are returned negated here, since the plain return value is the length of the text.
    CallContext* call = t_currentCall;
    if (!call) return -EH_ERR_BAD_PARAMETER;
    EH_Err code;
    if (faulted(call, Knob::Print, &code)) return -code;
    if (!buffer || !format) return -EH_ERR_BAD_PARAMETER;
    char* const message = call->out ? call->out->message : nullptr;
    // The buffer is known not to be null here, so a call without an output block is refused too;
    // the room computed below relies on this being the message text.
    if (buffer != message) {
        problem(call, "print into a buffer that is not the message text");
        return -EH_ERR_BAD_PARAMETER;
    }
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    // This pass only measures, and it uses up the argument list; the second pass needs the copy
    // made before it.
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return -EH_ERR_BAD_PARAMETER;
    }
    // The extra byte takes the terminator, which is then part of the size copied: "abc" gives
    // length 3 and 4 bytes.
    std::string text(size_t(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    // Like the unbounded print of a real host, but stopped at the end of the fence so that an overrun shows
    // as broken guard bytes instead of a broken heap.
    const size_t room = size_t(call->outBlock->rearFenceEnd() - reinterpret_cast<uint8_t*>(buffer));
    std::memcpy(buffer, text.data(), text.size() < room ? text.size() : room);
    // The full length, even when the copy was cut short at the fence.
    return length;
}

EH_Handle newHandle(uint64_t size) {
    CallContext* call = t_currentCall;
    if (!call) return nullptr;
    EH_Err code;
    if (faulted(call, Knob::HandleNew, &code)) return nullptr;
    // No memory is a null handle, as the suite promises: nothing may be thrown back through the effect.
    try {
        auto record = std::make_unique<EH_HandleRecord>();
        record->block = std::make_unique<GuardedBlock>(size);
        // The block reports failed memory through null data instead of throwing. A size of 0 still
        // passes, because data starts behind the front fence.
        if (!record->block->data()) return nullptr;
        // The address is taken before the move empties the pointer; it serves as both the handle
        // and the map key, and the call owns the record.
        EH_HandleRecord* handle = record.get();
        call->handles.emplace(handle, std::move(record));
        call->host->ledger().count(&LedgerTotals::handlesMade);
        return handle;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* lockHandle(EH_Handle handle) {
    CallContext* call = t_currentCall;
    if (!call) return nullptr;
    EH_Err code;
    if (faulted(call, Knob::HandleLock, &code)) return nullptr;
    auto found = call->handles.find(handle);
    // Disposed records stay in the map, so a stale handle is recognised without touching freed
    // memory.
    if (found == call->handles.end() || found->second->disposed) {
        problem(call, "lock of an unknown or disposed handle");
        return nullptr;
    }
    // No lock count is kept: locking again returns the same address.
    return found->second->block->data();
}

// A refused disposal has nothing to answer with; the knob only counts it, and the handle goes all the same.
void disposeHandle(EH_Handle handle) {
    CallContext* call = t_currentCall;
    if (!call) return;
    EH_Err code;
    faulted(call, Knob::HandleDispose, &code);
    auto found = call->handles.find(handle);
    if (found == call->handles.end()) {
        problem(call, "disposal of an unknown handle");
        return;
    }
    EH_HandleRecord& record = *found->second;
    if (record.disposed) {
        problem(call, "handle disposed twice");
        return;
    }
    // The fences must be read before the reset below frees them.
    if (!record.block->intact()) problem(call, "guard bytes of a handle overwritten");
    record.block.reset();
    // The record outlives its block, so its address cannot be given to a newer handle of this call
    // and a second disposal is still recognised.
    record.disposed = true;
    call->host->ledger().count(&LedgerTotals::handlesDisposed);
}

// One instance serves each depth. Asking about a known world of another depth is no error: an
// 8-bit world put to the 16-bit instance gives a null pointer and EH_ERR_NONE. A world whose depth
// is hidden answers null to its own depth too.
template <typename Pixel, int Depth, Knob K>
EH_Err pixelData(EH_World* world, void* reserved, Pixel** pixels) {
    CallContext* call = t_currentCall;
    if (!call) return EH_ERR_BAD_PARAMETER;
    EH_Err code;
    if (faulted(call, K, &code)) {
        if (pixels) *pixels = nullptr;
        return code;
    }
    const HostWorld* hostWorld = nullptr;
    if (!pixels || reserved || !knownWorld(world, &hostWorld)) {
        problem(call, "pixel-data query with a bad argument or an unknown world");
        if (pixels) *pixels = nullptr;
        return EH_ERR_BAD_PARAMETER;
    }
    *pixels = hostWorld->depth == Depth && !hostWorld->depthHidden ? reinterpret_cast<Pixel*>(hostWorld->block->data())
                                                                   : nullptr;
    return EH_ERR_NONE;
}

const EH_AnsiSuite1 kAnsiSuite = {&ansiPrint};
// These tables are filled by position, so the order must follow the suite's members. They are
// static, so a pointer to one outlives the call that acquired it.
const EH_HandleSuite2 kHandleSuite = {&newHandle, &lockHandle, &disposeHandle};
const EH_PixelDataSuite1 kPixelDataSuite = {&pixelData<EH_Pixel8, 8, Knob::PixelData8>,
                                            &pixelData<EH_Pixel16, 16, Knob::PixelData16>,
                                            &pixelData<EH_PixelFloat, 32, Knob::PixelDataFloat>};

// The version must match exactly; no nearby version is offered instead.
const void* suiteByName(const char* name, int32_t version) {
    if (std::strcmp(name, EH_ANSI_SUITE_NAME) == 0 && version == EH_ANSI_SUITE_VERSION) return &kAnsiSuite;
    if (std::strcmp(name, EH_HANDLE_SUITE_NAME) == 0 && version == EH_HANDLE_SUITE_VERSION) return &kHandleSuite;
    if (std::strcmp(name, EH_PIXEL_DATA_SUITE_NAME) == 0 && version == EH_PIXEL_DATA_SUITE_VERSION)
        return &kPixelDataSuite;
    return nullptr;
}

EH_Err acquireSuite(const char* name, int32_t version, const void** suite) {
    CallContext* call = t_currentCall;
    // Null arguments are refused before the knob is asked, so they do not count on it.
    if (!call || !name || !suite) return EH_ERR_BAD_PARAMETER;
    *suite = nullptr;
    EH_Err code;
    if (faulted(call, Knob::AcquireSuite, &code)) return code;
    const void* found = suiteByName(name, version);
    if (!found) return EH_ERR_BAD_PARAMETER;
    *suite = found;
    // Held per name and version: acquiring the same suite twice needs two releases.
    ++call->suitesHeld[{name, version}];
    call->host->ledger().count(&LedgerTotals::suitesAcquired);
    return EH_ERR_NONE;
}

// A release the host refuses still books the suite as given back.
EH_Err releaseSuite(const char* name, int32_t version) {
    CallContext* call = t_currentCall;
    if (!call || !name) return EH_ERR_BAD_PARAMETER;
    EH_Err code = EH_ERR_NONE;
    const bool fault = faulted(call, Knob::ReleaseSuite, &code);
    // The version is part of the key, so a release naming another version than the one acquired is
    // a problem.
    auto held = call->suitesHeld.find({name, version});
    if (held == call->suitesHeld.end() || held->second == 0) {
        problem(call, std::string("release of suite \"") + name + "\" version " + std::to_string(version) +
                          " that was not acquired");
        return EH_ERR_BAD_PARAMETER;
    }
    --held->second;
    call->host->ledger().count(&LedgerTotals::suitesReleased);
    return fault ? code : EH_ERR_NONE;
}

const EH_BasicSuite kBasicSuite = {&acquireSuite, &releaseSuite};

} // namespace

const EH_BasicSuite* hostBasicSuite() { return &kBasicSuite; }

// Sets these four pointers and leaves the rest of the block as it was.
void fillCallbacks(EH_InData* in) {
    in->add_param = &addParam;
    in->checkout_param = &checkoutParam;
    in->checkin_param = &checkinParam;
    in->copy_string = &copyString;
}

EH_Err hostCheckoutLayer(EH_EffectRef effect, int32_t index, int32_t checkout_id, const EH_RenderRequest* request,
                         int32_t time, int32_t time_step, uint32_t time_scale, EH_CheckoutResult* result) {
    CallContext* call = callOf(effect, "layer checkout");
    if (!call) return EH_ERR_BAD_PARAMETER;
    EH_Err code;
    if (faulted(call, Knob::CheckoutLayer, &code)) return code;
    if (index != 0 || checkout_id != 0 || !request || !result || !call->frame) return EH_ERR_BAD_PARAMETER;
    // A different time is booked as a problem, yet the rectangles are still answered.
    if (time != call->time || time_step != Host::kTimeStep || time_scale != Host::kTimeScale)
        problem(call, "layer checked out at another time");
    const EH_World& in = call->frame->input.world;
    // Right and bottom are exclusive: a 100x50 world at origin (-10, 5) gives -10, 5, 90, 55. The
    // requested rectangle does not narrow the answer.
    result->result_rect = {in.origin_x, in.origin_y, in.origin_x + in.width, in.origin_y + in.height};
    result->max_result_rect = result->result_rect;
    return EH_ERR_NONE;
}

EH_Err hostCheckoutLayerPixels(EH_EffectRef effect, int32_t checkout_id, EH_World** pixels) {
    CallContext* call = callOf(effect, "layer-pixels checkout");
    if (!call) return EH_ERR_BAD_PARAMETER;
    // Cleared before the knob is asked, so a refusal from there on leaves no stale pointer with
    // the effect.
    if (pixels) *pixels = nullptr;
    EH_Err code;
    if (faulted(call, Knob::CheckoutLayerPixels, &code)) return code;
    if (checkout_id != 0 || !pixels || !call->frame) return EH_ERR_BAD_PARAMETER;
    *pixels = &call->frame->input.world;
    // Only the first checkout in a call is counted; repeats get the same world and add nothing to
    // balance.
    if (!call->layerPixelsOut) call->host->ledger().count(&LedgerTotals::layerPixelCheckouts);
    call->layerPixelsOut = true;
    return EH_ERR_NONE;
}

// Lends the frame's own output world. Nothing is booked, so the effect owes no give-back for it.
EH_Err hostCheckoutOutput(EH_EffectRef effect, EH_World** output) {
    CallContext* call = callOf(effect, "output checkout");
    if (!call) return EH_ERR_BAD_PARAMETER;
    if (output) *output = nullptr;
    EH_Err code;
    if (faulted(call, Knob::CheckoutOutput, &code)) return code;
    if (!output || !call->frame) return EH_ERR_BAD_PARAMETER;
    *output = &call->frame->output.world;
    return EH_ERR_NONE;
}

} // namespace hostsim
