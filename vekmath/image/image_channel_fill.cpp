// Channel fill: one channel of every pixel set to a constant, the other channels kept.
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_channel_detail.h"

namespace {

using namespace vek_channel;
using vek_detail::store;

// Sets one channel of every pixel to a constant, or to zero when no value is given.
// vek_image_fill_channel_const checks the rows, sends grey-level images to the whole-image fill
// and finds the member for any other pair of format and channel in a table. The members share
// fill_member, which checks the element type, and fill_channel, which steps from pixel to pixel
// and leaves the other elements alone.
const char* const kFill = "vek_image_fill_channel_const";

template <class W, int N>
void fill_channel(Vek_Image* image, int position, const Vek_Pixel* value) {
    constexpr uint64_t kBytes = sizeof(W);
    if (image->width == 0) return; // rows of no pixels, which need not point anywhere
    W word = 0;
    // Only the leading bytes of the value are taken, as many as the element is wide. Its format
    // and type are not consulted, so the caller must supply it in the image's element type.
    if (value) std::memcpy(&word, &value->value, sizeof word);
    for (uint32_t r = 0; r < image->height; ++r) {
        unsigned char* out = image->rows[r] + position * kBytes;
        // For 16-bit BGRA alpha the position is 3 and N is 4, so bytes 6, 14, 22 and so on of each
        // row are written.
        for (uint64_t c = 0; c < image->width; ++c) store<W>(out + c * N * kBytes, word);
    }
}

template <uint32_t Format, int32_t Channel>
int fill_member(const char* name, Vek_Image* image, const Vek_Pixel* value) {
    const uint32_t type = image->type;
    // Signed s and i are refused here although element_bytes knows their widths. Types without a
    // width stop here too, before with_element_width could skip them and report success.
    if (type != VEK_TYPE_UC && type != VEK_TYPE_US && type != VEK_TYPE_UI && type != VEK_TYPE_F && type != VEK_TYPE_D)
        return refuse(name, VEK_ERR_NOT_IMPLEMENTED, __LINE__);
    with_element_width(element_bytes(type), [&](auto word) {
        fill_channel<typename decltype(word)::type, elements_per_pixel(Format)>(image,
                                                                                channel_position(Format, Channel),
                                                                                value);
    });
    return 1;
}

typedef int (*FillMember)(Vek_Image*, const Vek_Pixel*);

struct FillEntry {
    uint32_t format;
    int32_t channel;
    FillMember member;
};

#define VEK_FILL_ENTRY(name, FORMAT, CHANNEL) {FORMAT, CHANNEL, name},
constexpr FillEntry kFillMembers[] = {VEK_CHANNEL_FILL_MEMBERS(VEK_FILL_ENTRY)};
#undef VEK_FILL_ENTRY

} // namespace

#define VEK_DEFINE_FILL_MEMBER(name, FORMAT, CHANNEL)                                                           \
    int name(Vek_Image* image, const Vek_Pixel* value) { return fill_member<FORMAT, CHANNEL>(#name, image, value); }
VEK_CHANNEL_FILL_MEMBERS(VEK_DEFINE_FILL_MEMBER)
#undef VEK_DEFINE_FILL_MEMBER

int vek_image_fill_channel_const(Vek_Image* image, int32_t channel, const Vek_Pixel* value) {
    if (!image || !has_pixels(image)) return refuse(kFill, VEK_ERR_ILLEGAL_ARGUMENT, __LINE__);
    if (image->format == VEK_FORMAT_GL) {
        if (channel != VEK_CHANNEL_INTENSITY) return refuse(kFill, VEK_ERR_ILLEGAL_CHANNEL, __LINE__);
        // No value fills zero, as the members do.
        Vek_Pixel zero{};
        if (!vek_image_fill_const(image, value ? value : &zero)) return pass_up(kFill, __LINE__);
        return 1;
    }
    // Compares the numeric order of the format constants, so a format numbered above
    // VEK_FORMAT_BGRA is refused whatever the channel.
    if (image->format > VEK_FORMAT_BGRA) return refuse(kFill, VEK_ERR_ILLEGAL_IMAGE_FORMAT, __LINE__);
    for (const FillEntry& entry : kFillMembers) {
        if (entry.format != image->format || entry.channel != channel) continue;
        if (!entry.member(image, value)) return pass_up(kFill, __LINE__);
        return 1;
    }
    // Also reached by a format that passed the comparison above but has no table entry, which is
    // then reported as a channel error.
    return refuse(kFill, VEK_ERR_ILLEGAL_CHANNEL, __LINE__);
}
