// The effect's parameters as lenshost lists them, and what their values say about a render that failed or will
// not show what the user expects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/stand_in_host.h"

namespace hostsim {

// One line a parameter: name, kind, default, range or menu items.
std::string parameterListing(const std::vector<ParamDefinition>& definitions);

// Causes the current values show for a render that fails (a film back of 0).
std::vector<std::string> failureHints(const std::vector<ParamDefinition>& definitions);
// What the values show before a render of a layer of this size that will succeed but not as meant: a lens
// coefficient set under a type that does not read it; under "Footage size" a 1x1 footage size, or one whose
// ratios to the layer differ across and down.
std::vector<std::string> renderWarnings(const std::vector<ParamDefinition>& definitions, int64_t layerWidth,
                                        int64_t layerHeight);

} // namespace hostsim
