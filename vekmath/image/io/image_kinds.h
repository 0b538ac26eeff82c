// The kinds of image a format's writer takes (pixel formats with element types), whether an image is one of them,
// and the words of a refusal of any other: what the format takes and what it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "vekmath/image/image_defs.h"

namespace vek_io {

// A set of pixel formats or of element types: bit 1 << value for each.
constexpr uint32_t set_of(std::initializer_list<uint32_t> values) {
    uint32_t set = 0;
    for (uint32_t v : values) set |= uint32_t(1) << v;
    return set;
}

// The set of the values below 32 that `has` holds: the formats or types a module's own mapping gives a value.
template <class Has>
constexpr uint32_t set_where(Has has) {
    uint32_t set = 0;
    for (uint32_t v = 0; v < 32; ++v)
        if (has(v)) set |= uint32_t(1) << v;
    return set;
}

// Images of every format of `formats` with every element type of `types`.
struct ImageKinds {
    uint32_t formats;
    uint32_t types;
};

// The kinds a writer takes, as an array of them.
struct TakenKinds {
    template <size_t N>
    constexpr TakenKinds(const ImageKinds (&kinds)[N]) : kinds(kinds), count(N) {}
    const ImageKinds* kinds;
    size_t count;
};

// 0 when one of the kinds holds the image; otherwise the code of its refusal, judged as a writer judges the format
// first: VEK_ERR_ILLEGAL_IMAGE_FORMAT for a format that no kind has, VEK_ERR_ILLEGAL_IMAGE_TYPE for an element type
// that none has, and VEK_ERR_ILLEGAL_IMAGE_FORMAT for a format and a type that are taken, but not together, or for
// no image.
int kind_refusal(TakenKinds taken, const Vek_Image* image);

// Registers `code` under `name` (the trace cleared first) with the words of the refusal: "PPM files take RGB images
// of unsigned 8-bit elements, not RGBA images of 32-bit float elements"; a null image is said to be none.
void refuse_kind(const char* name, int code, const char* module, int line, const char* file_kind, TakenKinds taken,
                 const Vek_Image* image);

// An image's kind in those words: "RGB images of unsigned 8-bit elements".
std::string image_kind_words(const Vek_Image* image);

// The same words, for a caller that registers them itself: into `words`, of `size` bytes, cut to fit.
void kind_refusal_words(char* words, size_t size, const char* file_kind, TakenKinds taken, const Vek_Image* image);

// Registers `code` under `name` for an image of 0 rows or 0 columns, which a `file_kind` file cannot hold, in words:
// "PNG files hold no empty images, not one of 0 rows and 5 columns".
void refuse_empty(const char* name, int code, const char* module, int line, const char* file_kind,
                  const Vek_Image* image);

} // namespace vek_io
