// Parameter set-up: every definition is zeroed, filled by kind and handed to the host with index -1.
#include "plugins/tervoLens/effect_params.h"

#include <QByteArray>

#include <cfloat>
#include <cstring>

#include "ek/camera_type.h"
#include "plugins/tervoLens/lens_parameters.h"

namespace plugin {

const QString kFilmBackWidthName = QStringLiteral("FilmBackWidth");
const QString kFilmBackHeightName = QStringLiteral("FilmBackHeight");
const QString kOperationName = QStringLiteral("Operation");
const QString kProductKey = QStringLiteral("tervoLens");

namespace {

// Copies the name through the host's string service, then registers. A copy that answers 0 but leaves the
// name unwritten is a refusal too.
EH_Err registerParam(const EH_InData* in, const QString& name, EH_ParamDef* def) {
    if (!in->copy_string || !in->add_param) return EH_ERR_INTERNAL;
    const QByteArray text = name.toLatin1();
    if (const EH_Err err = in->copy_string(def->name, sizeof def->name, text.constData())) return err;
    // Compares no more than the buffer holds beside its terminator, so a long name that the host
    // cut to fit still passes.
    if (std::strncmp(def->name, text.constData(), sizeof def->name - 1) != 0) return EH_ERR_INTERNAL;
    return in->add_param(in->effect, -1, def);
}

} // namespace

// Must agree with the kind each add function sets: the render refuses a checked-out parameter
// whose kind differs from this answer. The default covers the nine lens sliders and the two
// film-back sizes.
int32_t paramKind(int32_t index) {
    switch (index) {
    case kType:
    case kOperation:
    case kSizeMode: return EH_PARAM_POPUP;
    case kFootageWidth:
    case kFootageHeight: return EH_PARAM_SLIDER;
    case kInputLayer: return EH_PARAM_LAYER;
    default: return EH_PARAM_FLOAT_SLIDER;
    }
}

EH_Err addFloatSlider(const EH_InData* in, const QString& name, int32_t id, float minimum, float maximum,
                      float defaultValue) {
    EH_ParamDef def;
    // Besides clearing unused fields, this leaves the name empty, which is how registerParam()
    // notices a copy that never happened.
    std::memset(&def, 0, sizeof def);
    def.id = id;
    def.kind = EH_PARAM_FLOAT_SLIDER;
    // Hides all the lens and film-back sliders; the controls left visible are the operation, the
    // two footage sizes and the size mode.
    def.ui_flags = EH_PARAM_UI_HIDDEN;
    def.flags = 0; // may vary in time
    EH_FloatSliderDef& f = def.u.float_slider;
    f.value = defaultValue;
    f.default_value = defaultValue;
    f.valid_min = f.slider_min = minimum;
    f.valid_max = f.slider_max = maximum;
    f.precision = 1;
    f.display_flags = 0;
    f.curve_tolerance = 0.05f;
    return registerParam(in, name, &def);
}

EH_Err addIntegerSlider(const EH_InData* in, const QString& name, int32_t id) {
    EH_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.id = id;
    def.kind = EH_PARAM_SLIDER;
    def.ui_flags = 0;
    def.flags = EH_PARAM_FLAG_CONSTANT;
    EH_SliderDef& s = def.u.slider;
    s.value = 1;
    s.valid_min = 1;
    // The valid range reaches the largest 32-bit value while the slider itself ends at 8192, so
    // larger footage sizes are still valid values.
    s.valid_max = 2147483647;
    s.slider_min = 1;
    s.slider_max = 8192;
    s.default_value = 1;
    return registerParam(in, name, &def);
}

EH_Err addPopup(const EH_InData* in, const QString& name, const QStringList& items, int16_t defaultValue,
                int32_t id, bool shown) {
    // The choices travel as one string, such as "Footage size|Comp size" with a count of 2. An
    // item containing a bar itself would no longer agree with that count.
    const QByteArray choices = items.join(QStringLiteral("|")).toLatin1(); // lives through the add call
    EH_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.id = id;
    def.kind = EH_PARAM_POPUP;
    def.ui_flags = shown ? 0 : EH_PARAM_UI_HIDDEN;
    def.flags = EH_PARAM_FLAG_CONSTANT;
    // Positions count from 1, so a default of 1 selects the first item.
    def.u.popup.value = defaultValue;
    def.u.popup.default_value = defaultValue;
    def.u.popup.num_choices = int16_t(items.size());
    def.u.popup.choices = choices.constData();
    return registerParam(in, name, &def);
}

EH_Err paramsSetup(const EH_InData* in, EH_OutData* out) {
    // Counts the input layer at index 0 as well, which is not registered here: 9 lens sliders, 3
    // popups, 2 film-back sliders and 2 footage sizes make up the other 16.
    out->num_params = kParamCount;
    const LensParameterSpecs lens = lensParameterSpecs();
    // The sliders take ids 1 to 9 in the order of the specs: i = 0 gives kFocalDistance, i = 8
    // gives kCYY. Registration order has to follow ParamIndex, because the render checks
    // parameters out by index and expects the same id back.
    for (int32_t i = 0; i < 9; ++i) {
        const LensSliderSpec& s = lens.sliders[size_t(i)];
        if (const EH_Err err = addFloatSlider(in, s.name, kFocalDistance + i, s.minimum, s.maximum, s.defaultValue))
            return err;
    }
    const struct {
        const QString& name;
        int32_t id;
    } filmBack[] = {{kFilmBackWidthName, kFilmBackWidth}, {kFilmBackHeightName, kFilmBackHeight}};
    const QStringList operations = {QStringLiteral("Apply distortion"), QStringLiteral("Remove distortion")};
    const QStringList sizeModes = {QStringLiteral("Footage size"), QStringLiteral("Comp size")};
    EH_Err err = addPopup(in, lens.typeName, Ek::CameraType::ALL_NAMES(), 1, kType, false);
    // The film-back defaults of 0 lie below their own minimum, as they always have.
    for (int i = 0; i < 2 && !err; ++i) err = addFloatSlider(in, filmBack[i].name, filmBack[i].id, FLT_MIN, FLT_MAX, 0);
    // From here each step runs only while err is 0, so the first refusal skips the rest and its
    // code is returned. The calls keep to the enum order, 13 to 16.
    if (!err) err = addPopup(in, kOperationName, operations, kRemoveDistortion, kOperation, true);
    if (!err) err = addIntegerSlider(in, QStringLiteral("Footage width"), kFootageWidth);
    if (!err) err = addIntegerSlider(in, QStringLiteral("Footage height"), kFootageHeight);
    if (!err) err = addPopup(in, QStringLiteral("Size mode"), sizeModes, kFootageSize, kSizeMode, true);
    return err;
}

} // namespace plugin
