// Parameter listing and the hints drawn from parameter values.
#include "host/param_listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace hostsim {

namespace {

// The name sits in a fixed-size array, so strnlen stops at the array's end even where no
// terminating null is found.
std::string nameOf(const ParamDefinition& p) {
    return std::string(p.def.name, strnlen(p.def.name, sizeof p.def.name));
}

// The first parameter whose name matches exactly, or null when the effect has none. The pointer
// leads into `definitions` and holds only while that vector is left unchanged.
const ParamDefinition* find(const std::vector<ParamDefinition>& definitions, const char* name) {
    for (const ParamDefinition& p : definitions)
        if (nameOf(p) == name) return &p;
    return nullptr;
}

// Menu positions count from 1: position 1 is items[0], and the last is items.size(). Zero, a
// negative or a larger position gives "?", so a value out of step with the menu never indexes past
// it.
std::string popupItem(const ParamDefinition& p, int32_t position) {
    return position >= 1 && size_t(position) <= p.items.size() ? p.items[size_t(position - 1)] : "?";
}

// A default outside the range is no value for a lens to render with. The film back's is the only one, and a lens
// that moves nothing ("No distortion") renders at any film back.
std::string mustBeSet(double value, double low, double high) {
    // Both ends belong to the range. A NaN fails both comparisons and so is told as outside it.
    return value >= low && value <= high
               ? ""
               : " (the default is outside the range: a lens with distortion needs it set; \"No distortion\" "
                 "renders at any value)";
}

// The current value, not the default, widened to double so that the three kinds can be compared
// alike. Any kind but the two sliders is read as a menu, so call it only for a parameter that
// holds a value.
double numberOf(const ParamDefinition& p) {
    return p.def.kind == EH_PARAM_FLOAT_SLIDER ? p.def.u.float_slider.value
           : p.def.kind == EH_PARAM_SLIDER     ? p.def.u.slider.value
                                               : p.def.u.popup.value;
}

// The lens coefficients each lens type uses: a coefficient set under a type that does not use it changes nothing.
// "Distortion Map" renders as "No distortion": the effect supplies no map images.
struct LensType {
    const char* name;
    // Spelt exactly as the effect's parameters are named, since find() looks them up by this text;
    // their order is the order a message lists them in.
    std::vector<const char*> coefficients;
};
// The names are matched against the text of the chosen menu item, not its position, so each must
// equal the effect's own wording.
const LensType kLensTypes[] = {
    {"No distortion", {}},
    {"1-Parameter", {"RadialK1"}},
    {"2-Parameter", {"RadialK1", "RadialK2"}},
    {"1-Parameter Inv", {"RadialK1"}},
    {"Anamorphic", {"CXX", "CXY", "CYX", "CYY"}},
    {"Distortion Map", {}},
};

// Null for a name not in the table, among them the "?" popupItem gives for a bad position and the
// empty name of an effect without "Type".
const LensType* lensType(const std::string& name) {
    for (const LensType& t : kLensTypes)
        if (name == t.name) return &t;
    return nullptr;
}

bool uses(const LensType& type, const std::string& coefficient) {
    for (const char* c : type.coefficients)
        if (coefficient == c) return true;
    return false;
}

// "a", "a and b", "a, b and c".
std::string inWords(const std::vector<std::string>& items) {
    std::string text;
    // The last item is joined by " and ", those between by ", ". The first takes no separator,
    // which is tested first so that a single item, both first and last, stands alone.
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

// The coefficients set (not 0) that the current type does not use, with the types that do use each.
std::string unusedCoefficients(const std::vector<ParamDefinition>& definitions, const std::string& typeName) {
    const LensType* type = lensType(typeName);
    // What an unknown type uses cannot be told, so nothing is said of its coefficients.
    if (!type) return "";
    std::vector<std::string> unused;
    std::string usedBy;
    for (const LensType& t : kLensTypes)
        for (const char* coefficient : t.coefficients) {
            const ParamDefinition* p = find(definitions, coefficient);
            // A coefficient stands under several types (RadialK1 under three), so the outer loop
            // meets it again; without this test it would be reported once for each.
            const bool listed = std::find(unused.begin(), unused.end(), coefficient) != unused.end();
            if (!p || numberOf(*p) == 0 || uses(*type, coefficient) || listed) continue;
            std::vector<std::string> users;
            for (const LensType& other : kLensTypes)
                if (uses(other, coefficient)) users.push_back(other.name);
            // Must come before the push_back below: `unused` being still empty is what leaves the
            // "; " off the first entry.
            usedBy += (unused.empty() ? "" : "; ") + inWords(users) + (users.size() == 1 ? " uses " : " use ") +
                      coefficient;
            unused.push_back(coefficient);
        }
    if (unused.empty()) return "";
    const std::vector<std::string> used(type->coefficients.begin(), type->coefficients.end());
    const bool one = unused.size() == 1;
    // With RadialK1 at 0.1 under "Anamorphic" this reads: RadialK1 is set, but "Type" is
    // "Anamorphic", which uses only CXX, CXY, CYX and CYY: it changes nothing (1-Parameter,
    // 2-Parameter and 1-Parameter Inv use RadialK1).
    return inWords(unused) + (one ? " is" : " are") + " set, but \"Type\" is \"" + typeName + "\", which " +
           (used.empty() ? "uses no lens coefficient" : "uses only " + inWords(used)) + ": " + (one ? "it" : "they") +
           " change" + (one ? "s" : "") + " nothing (" + usedBy + ")";
}

} // namespace

std::string parameterListing(const std::vector<ParamDefinition>& definitions) {
    std::string text;
    char line[512];
    for (const ParamDefinition& p : definitions) {
        const std::string name = "\"" + nameOf(p) + "\"";
        switch (p.def.kind) {
        case EH_PARAM_FLOAT_SLIDER: {
            const EH_FloatSliderDef& f = p.def.u.float_slider;
            std::snprintf(line, sizeof line, "%-18s number   default %-14s from %s to %s%s\n", name.c_str(),
                          floatText(f.default_value).c_str(), floatText(f.valid_min).c_str(),
                          floatText(f.valid_max).c_str(),
                          mustBeSet(f.default_value, f.valid_min, f.valid_max).c_str());
            break;
        }
        case EH_PARAM_SLIDER: {
            const EH_SliderDef& s = p.def.u.slider;
            std::snprintf(line, sizeof line, "%-18s integer  default %-14d from %d to %d%s\n", name.c_str(),
                          s.default_value, s.valid_min, s.valid_max,
                          mustBeSet(s.default_value, s.valid_min, s.valid_max).c_str());
            break;
        }
        case EH_PARAM_POPUP: {
            std::string items;
            for (size_t i = 0; i < p.items.size(); ++i)
                items += (i ? ", " : "") + std::to_string(i + 1) + " \"" + p.items[i] + "\"";
            // Quoted before it is formatted, so that the column's padding falls outside the
            // quotes.
            const std::string byDefault = "\"" + popupItem(p, p.def.u.popup.default_value) + "\"";
            std::snprintf(line, sizeof line, "%-18s menu     default %-14s items %s\n", name.c_str(),
                          byDefault.c_str(), items.c_str());
            break;
        }
        default: std::snprintf(line, sizeof line, "%-18s layer\n", name.c_str()); break;
        }
        text += line;
    }
    return text;
}

std::vector<std::string> failureHints(const std::vector<ParamDefinition>& definitions) {
    std::vector<std::string> hints;
    const ParamDefinition* width = find(definitions, "FilmBackWidth");
    const ParamDefinition* height = find(definitions, "FilmBackHeight");
    // Written as "not above 0" so that a NaN counts as unset along with 0 and negatives. A
    // parameter the effect lacks raises no hint itself; it shows as "?" when the other one does.
    if ((width && !(numberOf(*width) > 0)) || (height && !(numberOf(*height) > 0)))
        hints.push_back("the film back is " + std::string(width ? floatText(float(numberOf(*width))) : "?") + " x " +
                        (height ? floatText(float(numberOf(*height))) : "?") +
                        ": set FilmBackWidth and FilmBackHeight (in the frame's aspect), e.g. --set FilmBackWidth=36 "
                        "--set FilmBackHeight=20.25 for a 16:9 frame");
    return hints;
}

std::vector<std::string> renderWarnings(const std::vector<ParamDefinition>& definitions, int64_t layerWidth,
                                        int64_t layerHeight) {
    std::vector<std::string> warnings;
    const ParamDefinition* type = find(definitions, "Type");
    const ParamDefinition* mode = find(definitions, "Size mode");
    const ParamDefinition* width = find(definitions, "Footage width");
    const ParamDefinition* height = find(definitions, "Footage height");
    const std::string lens = type ? popupItem(*type, type->def.u.popup.value) : "";
    const std::string unused = unusedCoefficients(definitions, lens);
    if (!unused.empty()) warnings.push_back(unused);
    // The footage size scales the lens alone: under a type that uses no coefficient it changes nothing.
    const LensType* known = lensType(lens);
    // An unknown or absent type is taken to distort, so the footage size is still checked for it.
    const bool distorts = !known || !known->coefficients.empty();
    if (!distorts || !mode || !width || !height || popupItem(*mode, mode->def.u.popup.value) != "Footage size")
        return warnings;
    // In 64 bits, so that the ratios can be compared below by cross-multiplying, without rounding.
    // Footage 1920x1080 on a 2112x1188 layer gives 2280960 on both sides and no warning; on a
    // 2112x1080 layer it gives 2073600 against 2280960, told as 1.1 times across and 1 times down.
    const int64_t footageWidth = int64_t(numberOf(*width)), footageHeight = int64_t(numberOf(*height));
    if (footageWidth == 1 && footageHeight == 1)
        warnings.push_back("\"Size mode\" is \"Footage size\" with a footage size of 1x1, so the picture is "
                           "distorted as if it were 1 pixel wide: set \"Footage width\" and \"Footage height\" to "
                           "the plate's size, or --set \"Size mode=Comp size\"");
    // One scale serves both axes: a layer padded by another ratio across than down gets a lens right along neither.
    else if (layerWidth > 0 && layerHeight > 0 && footageWidth * layerHeight != footageHeight * layerWidth) {
        char ratios[96];
        std::snprintf(ratios, sizeof ratios, "%.6g times it across and %.6g times down",
                      double(layerWidth) / double(footageWidth), double(layerHeight) / double(footageHeight));
        warnings.push_back("\"Size mode\" is \"Footage size\" with a footage size of " +
                           std::to_string(footageWidth) + "x" + std::to_string(footageHeight) + " on a " +
                           std::to_string(layerWidth) + "x" + std::to_string(layerHeight) + " layer, " + ratios +
                           ": the lens takes one scale for both axes, the mean, and misses along each; pad the plate "
                           "by one ratio, or under \"Comp size\" set the film back and the centre for the layer");
    }
    return warnings;
}

} // namespace hostsim
