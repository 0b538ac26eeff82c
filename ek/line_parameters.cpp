// Line parameters: deep copies of the line-feature map.
#include "ek/line_parameters.h"

#include "vekmath/vision/line_feature.h"

namespace {
// Keeps a null map null, so a record without line features copies as one.
Vek_LineFeatureMap* copyOf(const Vek_LineFeatureMap* map) { return map ? vek_line_feature_map_copy(map) : nullptr; }
} // namespace

Ek_LineParameters::Ek_LineParameters() : lineFeatureMap(nullptr), tag(-1) {}

Ek_LineParameters::Ek_LineParameters(const Ek_LineParameters& other)
    : lineFeatureMap(copyOf(other.lineFeatureMap)), tag(other.tag) {}

Ek_LineParameters& Ek_LineParameters::operator=(const Ek_LineParameters& other) {
    // Self-assignment must stop here: the map would be freed before it is copied.
    if (this == &other) return *this;
    if (lineFeatureMap) vek_line_feature_map_free(lineFeatureMap);
    // The old map is already gone, so the pointer has to be replaced before anything else uses it.
    lineFeatureMap = copyOf(other.lineFeatureMap);
    tag = other.tag;
    return *this;
}

Ek_LineParameters::~Ek_LineParameters() {
    if (lineFeatureMap) vek_line_feature_map_free(lineFeatureMap);
}
