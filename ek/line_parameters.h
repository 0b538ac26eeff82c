// The line features of one frame, kept by the camera parameter set for the line-based solve.
#pragma once

#include <cstdint>

#include "ek/ek_export.h"

struct Vek_LineFeatureMap;

// Owns its map: copies hold deep copies, so no two records share one.
class EK_EXPORT Ek_LineParameters {
public:
    Ek_LineParameters();
    Ek_LineParameters(const Ek_LineParameters& other);
    Ek_LineParameters& operator=(const Ek_LineParameters& other);
    ~Ek_LineParameters();

    Vek_LineFeatureMap* lineFeatureMap; // owned, may be null
    int32_t tag;                        // stored and copied only
};
