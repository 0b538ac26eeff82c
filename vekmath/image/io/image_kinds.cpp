// Whether a writer takes an image's kind, and the words of its refusal, from the format and element type names of
// the pixel module.
#include "vekmath/image/io/image_kinds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/pixel_utils.h"

namespace vek_io {

namespace {

bool has(uint32_t set, uint32_t value) { return value < 32 && (set >> value & 1) != 0; }

// Appends printf-style text to what `words` holds, cut to its size.
template <class... Args>
void append(char* words, size_t size, const char* format, Args... args) {
    const size_t used = std::strlen(words);
    if (used + 1 < size) std::snprintf(words + used, size - used, format, args...);
}

// The members of `set`, named by `name`, as "a, b and c".
template <class Name>
void append_list(char* words, size_t size, uint32_t set, Name name) {
    uint32_t left = 0;
    for (uint32_t v = 0; v < 32; ++v) left += has(set, v);
    for (uint32_t v = 0; v < 32; ++v) {
        if (!has(set, v)) continue;
        --left;
        append(words, size, "%s%s", name(v), left == 0 ? "" : left == 1 ? " and " : ", ");
    }
}

const char* format_name(uint32_t format) {
    // Only formats of the enumeration are asked for: the query registers an error for any other.
    return format < VEK_FORMAT_COUNT ? vek_image_format_string(format) : nullptr;
}

// "RGB images of unsigned 8-bit elements", for formats or types outside the enumerations by number.
void append_kind(char* words, size_t size, uint32_t format, uint32_t type) {
    if (const char* name = format_name(format)) {
        append(words, size, "%s images of ", name);
    } else {
        append(words, size, "images of format %u of ", unsigned(format));
    }
    if (const char* name = vek_detail::element_type_words(type)) {
        append(words, size, "%s elements", name);
    } else {
        append(words, size, "element type %u", unsigned(type));
    }
}

} // namespace

int kind_refusal(TakenKinds taken, const Vek_Image* image) {
    if (!image) return VEK_ERR_ILLEGAL_IMAGE_FORMAT;
    bool format_taken = false, type_taken = false;
    for (size_t k = 0; k < taken.count; ++k) {
        const ImageKinds& kind = taken.kinds[k];
        if (has(kind.formats, image->format) && has(kind.types, image->type)) return 0;
        format_taken = format_taken || has(kind.formats, image->format);
        type_taken = type_taken || has(kind.types, image->type);
    }
    return format_taken && !type_taken ? VEK_ERR_ILLEGAL_IMAGE_TYPE : VEK_ERR_ILLEGAL_IMAGE_FORMAT;
}

void kind_refusal_words(char* words, size_t size, const char* file_kind, TakenKinds taken, const Vek_Image* image) {
    if (size == 0) return;
    words[0] = '\0';
    append(words, size, "%s files take ", file_kind);
    for (size_t k = 0; k < taken.count; ++k) {
        if (k > 0) append(words, size, k + 1 == taken.count ? ", and " : ", ");
        append_list(words, size, taken.kinds[k].formats, format_name);
        append(words, size, " images of ");
        append_list(words, size, taken.kinds[k].types, vek_detail::element_type_words);
        append(words, size, " elements");
    }
    if (!image) {
        append(words, size, "; no image was given");
        return;
    }
    append(words, size, ", not ");
    append_kind(words, size, image->format, image->type);
}

std::string image_kind_words(const Vek_Image* image) {
    char words[128] = "";
    append_kind(words, sizeof words, image->format, image->type);
    return words;
}

void refuse_kind(const char* name, int code, const char* module, int line, const char* file_kind, TakenKinds taken,
                 const Vek_Image* image) {
    char words[512];
    kind_refusal_words(words, sizeof words, file_kind, taken, image);
    vek_err_raise(name, code, module, line, words);
}

void refuse_empty(const char* name, int code, const char* module, int line, const char* file_kind,
                  const Vek_Image* image) {
    char words[160];
    std::snprintf(words, sizeof words, "%s files hold no empty images, not one of %u rows and %u columns", file_kind,
                  unsigned(image->height), unsigned(image->width));
    vek_err_raise(name, code, module, line, words);
}

} // namespace vek_io
