// The largest frame an output's writer takes, asked of the writer itself before anything is rendered.
#pragma once

#include <cstdint>
#include <string>

#include "host/plate_file.h"

namespace hostsim {

// Whether the layout's writer takes a frame of width x height pixels. False with the sides it takes at most, in
// words naming `path`.
bool writerTakesFrame(const std::string& path, const OutputLayout& layout, int64_t width, int64_t height,
                      std::string* error);

} // namespace hostsim
