// Channel insertion: one channel of an image copied, as stored, into one channel of another image of the same
// type and size.
#include "vekmath/image/image_channel_detail.h"

namespace {

using namespace vek_channel;
using vek_detail::load;
using vek_detail::store;

// Copies one channel of an image into one channel of another, leaving the destination's other
// elements as they were. vek_image_insert_channel checks that both images have pixels and agree in
// type and size, then picks a member by the pair of formats. Unlike extraction, the channels stay
// run-time arguments: insert_member turns them into element positions once, and
// copy_between_channels applies these to every pixel. All checks come before the first write, so a
// refused call leaves the destination unchanged.
const char* const kInsert = "vek_image_insert_channel";

// A grey-level image's one element answers to intensity and to alpha.
int insertion_position(uint32_t format, int32_t channel) {
    if (format == VEK_FORMAT_GL) return channel == VEK_CHANNEL_INTENSITY || channel == VEK_CHANNEL_ALPHA ? 0 : -1;
    return channel_position(format, channel);
}

// Element j of every destination pixel from element k of the source pixel; each element is read before it is
// written, so source and destination may be one image.
template <class W, int N, int M>
void copy_between_channels(const Vek_Image* source, int k, Vek_Image* destination, int j) {
    constexpr uint64_t kBytes = sizeof(W);
    if (source->width == 0) return; // rows of no pixels, which need not point anywhere
    for (uint32_t r = 0; r < source->height; ++r) {
        const unsigned char* in = source->rows[r] + k * kBytes;
        unsigned char* out = destination->rows[r] + j * kBytes;
        // From RGB blue to RGBA alpha in float, k is 2 and j is 3: pixel 1 is read at byte 8 + 12
        // = 20 and written at 12 + 16 = 28. Within one image N equals M, so a write touches only
        // the pixel just read and no later read sees it.
        for (uint64_t c = 0; c < source->width; ++c) store<W>(out + c * M * kBytes, load<W>(in + c * N * kBytes));
    }
}

// Relies on the caller for equal types and sizes: only the source's type is examined, and the
// source's width and height bound the writes to the destination.
template <uint32_t SourceFormat, uint32_t DestinationFormat>
int insert_member(const char* name, const Vek_Image* source, int32_t source_channel, Vek_Image* destination,
                  int32_t destination_channel) {
    const uint32_t type = source->type;
    if (type != VEK_TYPE_UC && type != VEK_TYPE_US && type != VEK_TYPE_F)
        return refuse(name, VEK_ERR_ILLEGAL_IMAGE_TYPE, __LINE__);
    const int k = insertion_position(SourceFormat, source_channel);
    if (k < 0) return refuse(name, VEK_ERR_ILLEGAL_CHANNEL, __LINE__);
    const int j = insertion_position(DestinationFormat, destination_channel);
    if (j < 0) return refuse(name, VEK_ERR_ILLEGAL_CHANNEL, __LINE__);
    with_element_width(element_bytes(type), [&](auto word) {
        copy_between_channels<typename decltype(word)::type, elements_per_pixel(SourceFormat),
                              elements_per_pixel(DestinationFormat)>(source, k, destination, j);
    });
    return 1;
}

typedef int (*InsertMember)(const Vek_Image*, int32_t, Vek_Image*, int32_t);

struct InsertEntry {
    uint32_t source_format;
    uint32_t destination_format;
    InsertMember member;
};

#define VEK_INSERT_ENTRY(name, SOURCE, DESTINATION) {SOURCE, DESTINATION, name},
// One entry for each supported pair of formats, in that direction only; the reverse pair needs its
// own.
constexpr InsertEntry kInsertMembers[] = {VEK_CHANNEL_INSERT_MEMBERS(VEK_INSERT_ENTRY)};
#undef VEK_INSERT_ENTRY

} // namespace

#define VEK_DEFINE_INSERT_MEMBER(name, SOURCE, DESTINATION)                                                     \
    int name(const Vek_Image* source, int32_t source_channel, Vek_Image* destination,                         \
             int32_t destination_channel) {                                                                   \
        return insert_member<SOURCE, DESTINATION>(#name, source, source_channel, destination,                 \
                                                  destination_channel);                                       \
    }
VEK_CHANNEL_INSERT_MEMBERS(VEK_DEFINE_INSERT_MEMBER)
#undef VEK_DEFINE_INSERT_MEMBER

int vek_image_insert_channel(const Vek_Image* source, int32_t source_channel, Vek_Image* destination,
                             int32_t destination_channel) {
    if (!source || !destination) return refuse(kInsert, VEK_ERR_ILLEGAL_ARGUMENT, __LINE__);
    if (!has_pixels(source) || !has_pixels(destination)) return refuse(kInsert, VEK_ERR_ILLEGAL_ARGUMENT, __LINE__);
    // Formats may differ, but a single element width and a single set of loop bounds serve both
    // images.
    if (source->type != destination->type || source->width != destination->width ||
        source->height != destination->height)
        return refuse(kInsert, VEK_ERR_INCOMPATIBLE, __LINE__);
    // The member's result is returned as it is, so a type or channel error is registered under the
    // member's name alone. A pair without an entry falls through to the format error.
    for (const InsertEntry& entry : kInsertMembers)
        if (entry.source_format == source->format && entry.destination_format == destination->format)
            return entry.member(source, source_channel, destination, destination_channel);
    return refuse(kInsert, VEK_ERR_ILLEGAL_IMAGE_FORMAT, __LINE__);
}
