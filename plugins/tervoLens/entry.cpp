// The entry point: answers about and global set-up itself, hands parameter set-up and the two smart-render steps
// on, and turns every exception into a host result before it can reach the host.
#include <QByteArray>
#include <QString>

#include <new>
#include <stdexcept>
#include <string>

#include "bsc/export.h"
#include "host/effect_host.h"
#include "plugins/tervoLens/effect_params.h"
#include "plugins/tervoLens/frame_render.h"
#include "plugins/tervoLens/message_text.h"
#include "plugins/tervoLens/plugin_exception.h"
#include "plugins/tervoLens/product_info.h"
#include "plugins/tervoLens/property_list.h"
#include "vekmath/common/vek_err.h"

namespace plugin {

namespace {

EH_Err about(const EH_InData* in, EH_OutData* out) {
    const QByteArray version = qstrGetLongProductVersion(kProductKey).toLocal8Bit();
    return printMessage(in, out, kAboutFormat, version.constData()) ? EH_ERR_NONE : EH_ERR_INTERNAL;
}

EH_Err globalSetup(EH_OutData* out) {
    out->version = kEffectVersion;
    out->out_flags = kOutFlags;
    out->out_flags2 = kOutFlags2;
    return EH_ERR_NONE;
}

// A refusal the host gave no code for is still a failure. Any other runtime error is shown to the user and
// answers 0, as the host expects; should the text not reach the message, the frame fails with a code instead.
EH_Err render(const EH_InData* in, EH_OutData* out, EH_RenderExtra* extra) {
    try {
        smartRender(in, extra);
        return EH_ERR_NONE;
    } catch (const PluginException& e) {
        return e.code() != EH_ERR_NONE ? e.code() : EH_ERR_INTERNAL;
    } catch (const std::runtime_error& e) {
        return printMessage(in, out, kRenderErrorFormat, e.what()) ? EH_ERR_NONE : EH_ERR_INTERNAL;
    }
}

EH_Err dispatch(int32_t selector, EH_InData* in, EH_OutData* out, void* extra) {
    switch (selector) {
    case EH_SELECTOR_ABOUT: return about(in, out);
    case EH_SELECTOR_GLOBAL_SETUP: return globalSetup(out);
    case EH_SELECTOR_PARAMS_SETUP: return paramsSetup(in, out);
    case EH_SELECTOR_SMART_PRE_RENDER:
        return extra ? smartPreRender(in, static_cast<EH_PreRenderExtra*>(extra)) : EH_ERR_NONE;
    case EH_SELECTOR_SMART_RENDER: return extra ? render(in, out, static_cast<EH_RenderExtra*>(extra)) : EH_ERR_NONE;
    default: return EH_ERR_NONE;
    }
}

// The module carries its own copy of the image library, with its own error register, whose reporter would
// print the trace on the process's standard error. The effect is that register's only caller: it switches the
// reporter off before its first call and says what went wrong through the host's message instead.
void silenceLibraryReporter() {
    static const bool silenced = (vek_err_set_reporter(VEK_ERR_REPORTER_OFF), true);
    (void)silenced;
}

} // namespace

} // namespace plugin

extern "C" TERVO_EXPORT EH_Err lensEntry(int32_t selector, EH_InData* in, EH_OutData* out, EH_ParamDef* params[],
                                         EH_World* output, void* extra) {
    (void)params;
    (void)output;
    if (!in || !out) return EH_ERR_NONE;
    plugin::silenceLibraryReporter();
    try {
        return plugin::dispatch(selector, in, out, extra);
    } catch (const std::bad_alloc&) {
        return EH_ERR_OUT_OF_MEMORY;
    } catch (...) {
        return EH_ERR_INTERNAL;
    }
}
