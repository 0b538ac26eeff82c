// Frame sizes put to the writers' query mode (a null path), which answers from the sides alone.
#include "host/frame_limits.h"

#include "host/file_problem.h"
#include "host/quoted_name.h"
#include "vekmath/image/io/image_io.h"

namespace hostsim {

namespace {

// Whether the writer takes a frame of this shape. The query reads the record's shape only, so the record gets
// neither pixels nor row table: a frame the writer refuses costs nothing to ask about.
bool takes(const OutputLayout& layout, uint32_t width, uint32_t height) {
    Vek_Image record;
    if (!vek_image_form_gen(&record, layout.imageFormat, layout.type, 0, 0,
                            uint32_t(vek_image_min_stride(layout.imageFormat, layout.type, 0, 0)), 0, nullptr, 0,
                            nullptr, 0))
        return false;
    record.width = width, record.height = height;
    const bool taken = vek_image_write(nullptr, layout.fileFormat, &record, &layout.control) != 0;
    record.width = 0, record.height = 0;
    vek_image_free(&record);
    return taken;
}

// The largest side the writer takes, below `refused` (a side it refuses), the other side being 1.
uint32_t largestSide(const OutputLayout& layout, bool wide, uint32_t refused) {
    uint32_t taken = 1;
    while (refused - taken > 1) {
        const uint32_t side = taken + (refused - taken) / 2;
        if (takes(layout, wide ? side : 1, wide ? 1 : side))
            taken = side;
        else
            refused = side;
    }
    return taken;
}

} // namespace

bool writerTakesFrame(const std::string& path, const OutputLayout& layout, int64_t width, int64_t height,
                      std::string* error) {
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return true; // refused elsewhere
    LibraryCall quiet;
    const uint32_t w = uint32_t(width), h = uint32_t(height);
    if (takes(layout, w, h)) return true;
    std::string sides;
    if (!takes(layout, w, 1)) sides = "up to " + std::to_string(largestSide(layout, true, w)) + " pixels wide";
    if (!takes(layout, 1, h))
        sides += (sides.empty() ? "up to " : " and ") + std::to_string(largestSide(layout, false, h)) + " pixels high";
    const std::string format = vek_image_file_format_string(layout.fileFormat);
    *error = cannotWrite(path, "the " + format + " writer takes frames " + (sides.empty() ? "of fewer pixels" : sides) +
                                   ", and this frame is " + std::to_string(width) + "x" + std::to_string(height) +
                                   " pixels");
    return false;
}

} // namespace hostsim
