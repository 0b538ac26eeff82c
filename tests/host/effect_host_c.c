/* Compiles the effect-host interface as plain C and fills its records the way a C host would. */
#include <string.h>

#include "host/effect_host.h"

int effect_host_filled_in_c(EH_OutData* out_data, EH_ParamDef* def) {
    memset(out_data, 0, sizeof *out_data);
    out_data->version = EH_EFFECT_VERSION_1_0;
    out_data->out_flags = EH_OUT_FLAG_DEEP_COLOR_AWARE;
    out_data->out_flags2 = EH_OUT_FLAG2_SUPPORTS_SMART_RENDER | EH_OUT_FLAG2_FLOAT_COLOR_AWARE;
    memset(def, 0, sizeof *def);
    def->kind = EH_PARAM_POPUP;
    def->flags = EH_PARAM_FLAG_CONSTANT;
    def->ui_flags = EH_PARAM_UI_HIDDEN;
    def->u.popup.num_choices = 2;
    def->u.popup.default_value = 1;
    def->u.popup.choices = "Footage size|Comp size";
    return (int)sizeof(EH_ParamDef);
}
