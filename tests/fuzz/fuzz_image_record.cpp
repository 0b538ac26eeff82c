// Fuzzes the image record's life: forming, set-up, re-shape, fills, pixel access, copies, extraction and release
// over random (format, type, sizes, stride, window), with caller blocks and refused allocations mixed in.
//
// The input is a program over a few image slots. The harness plays the caller's part by the rules the API
// states: adopted blocks are given with their true size, and a view is released before the image whose pixels
// it shows is re-shaped or released. Anything the sanitizers then report is the library's fault.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_extract.h"
#include "vekmath/image/image_pairs.h"

namespace {

constexpr int kSlots = 4;
constexpr uint64_t kMaxPixelBytes = 1 << 20; // keeps every allocation small enough to be quick
constexpr uint32_t kMaxHeight = 1 << 12;

struct Slot {
    Vek_Image* image = nullptr;
    std::unique_ptr<Vek_Image> record;          // a caller's record, when the image was formed in one
    std::vector<unsigned char> pixels;          // a caller's pixel block
    std::vector<unsigned char> rows;            // a caller's row-pointer block
    int shows = -1;                             // the slot whose pixels this view's rows point into
};

struct Program {
    FuzzedDataProvider& in;
    Slot slots[kSlots];

    int slot() { return in.ConsumeIntegralInRange(0, kSlots - 1); }

    // Mostly a pair the library supports, now and then any pair at all.
    void pair(uint32_t* format, uint32_t* type) {
        *format = in.ConsumeIntegralInRange<uint32_t>(0, VEK_FORMAT_COUNT);
        *type = in.ConsumeIntegralInRange<uint32_t>(0, VEK_TYPE_COUNT);
        if (in.ConsumeBool()) return;
        for (int tries = 0; tries < 40 && !vek_image_pair_ops(*format, *type, nullptr); ++tries)
            *type = (*type + 1) % VEK_TYPE_COUNT;
    }

    // Widths may be anything; heights stay where a row-pointer block for them is quickly had.
    uint32_t extent(uint32_t largest = UINT32_MAX) {
        switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: return 0;
        case 1: return in.ConsumeIntegralInRange<uint32_t>(0, largest);
        default: return in.ConsumeIntegralInRange<uint32_t>(1, 70);
        }
    }

    // The minimum stride give or take a few bytes (4-byte misses included), or any value at all.
    uint32_t stride(uint32_t format, uint32_t type, uint32_t width) {
        const uint64_t minimum = vek_image_min_stride(format, type, width, 0);
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: return in.ConsumeIntegral<uint32_t>();
        case 1: return uint32_t(minimum - in.ConsumeIntegralInRange(0, 5));
        default: return uint32_t(minimum + in.ConsumeIntegralInRange(0, 9));
        }
    }

    // Pixel blocks beyond the cap are asked for without pixels, so no step takes long.
    static bool small_enough(uint64_t height, uint64_t stride) {
        return height == 0 || stride <= kMaxPixelBytes / height;
    }

    // Views go before the image whose pixels they show can move or go away.
    void release_views_of(int s) {
        for (int v = 0; v < kSlots; ++v)
            if (slots[v].shows == s) release(v);
    }

    void release(int s) {
        release_views_of(s);
        vek_image_free(slots[s].image);
        slots[s] = Slot();
    }

    void fail_some_allocation() {
        if (in.ConsumeIntegralInRange(0, 5) == 0)
            vek_detail::set_allocation_failure(in.ConsumeIntegralInRange(1, 4), in.ConsumeBool());
    }

    void form() {
        const int s = slot();
        release(s);
        Slot& target = slots[s];
        uint32_t format, type;
        pair(&format, &type);
        const uint32_t height = extent(kMaxHeight), width = extent(), row_step = stride(format, type, width);
        int alloc = in.ConsumeBool();
        void* data = nullptr;
        uint64_t data_size = 0;
        if (!alloc && in.ConsumeBool()) {
            // A caller's pixel block of a stated size, which may be too small or off the 4-byte words.
            const uint64_t needed = uint64_t(height) * row_step;
            data_size = std::min<uint64_t>(needed, kMaxPixelBytes) + in.ConsumeIntegralInRange(0, 8) -
                        in.ConsumeIntegralInRange<uint64_t>(0, 8);
            data_size = std::max<uint64_t>(std::min<uint64_t>(data_size, kMaxPixelBytes + 8), 1);
            const size_t shift = in.ConsumeIntegralInRange(0, 3);
            target.pixels.assign(data_size + shift, 0x5a);
            data = target.pixels.data() + shift;
        }
        if (alloc && !small_enough(height, row_step)) alloc = 0;
        unsigned char** rows = nullptr;
        uint64_t rows_size = 0;
        if (in.ConsumeBool()) {
            // A caller's row block: too small, just the pointers, or room for one-bit records too.
            rows_size = uint64_t(height) * (sizeof(void*) + in.ConsumeIntegralInRange(0, 1) * sizeof(Vek_BitArray));
            rows_size = std::max<uint64_t>(rows_size + in.ConsumeIntegralInRange(0, 8) -
                                               in.ConsumeIntegralInRange<uint64_t>(0, 8) * (rows_size >= 8),
                                           8);
            target.rows.assign(rows_size, 0);
            rows = reinterpret_cast<unsigned char**>(target.rows.data());
        }
        if (in.ConsumeBool()) target.record = std::make_unique<Vek_Image>();
        fail_some_allocation();
        target.image = vek_image_form_gen(target.record.get(), format, type, height, width, row_step, alloc, data,
                                          data_size, rows, rows_size);
        vek_detail::set_allocation_failure(0);
        if (!target.image) slots[s] = Slot();
    }

    void reshape() {
        const int s = slot();
        Slot& target = slots[s];
        if (!target.image) return;
        release_views_of(s);
        uint32_t format = target.image->format, type = target.image->type;
        const bool same_pair = in.ConsumeBool();
        if (!same_pair) pair(&format, &type);
        const uint32_t height = extent(kMaxHeight), width = extent(), row_step = stride(format, type, width);
        // Without pixels of its own to grow, the rows are laid over the pixels the image has: a view's pixels
        // are only those of its window.
        int alloc = in.ConsumeBool() || target.shows >= 0;
        if (!small_enough(height, row_step)) {
            if (target.image->pix_data) return;
            alloc = 0;
        }
        fail_some_allocation();
        if (same_pair) {
            const Vek_ImagePairOps* ops = vek_image_pair_ops(format, type, nullptr);
            if (ops) ops->realloc(target.image, height, width, row_step, alloc);
        } else {
            vek_image_set_format_type_dims(target.image, format, type, height, width, row_step, alloc);
        }
        vek_detail::set_allocation_failure(0);
    }

    void fill() {
        Vek_Image* image = slots[slot()].image;
        if (!image) return;
        Vek_Pixel pixel;
        pixel.format = image->format;
        pixel.type = image->type;
        std::memset(&pixel.value, 0, sizeof pixel.value);
        in.ConsumeData(&pixel.value, sizeof pixel.value);
        if (pixel.type == VEK_TYPE_P) pixel.value.p = nullptr;
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: vek_image_fill_zero(image); break;
        case 1: vek_image_fill_const(image, &pixel); break;
        case 2: {
            const uint32_t r0 = extent(), c0 = extent(), h = extent(), w = extent();
            vek_image_fill_const_window(image, r0, c0, h, w, &pixel);
            break;
        }
        default: {
            const uint32_t r = extent(), c = extent();
            vek_image_set_pix(image, r, c, &pixel);
            Vek_Pixel read = vek_image_get_pix(image, r, c);
            (void)read;
            vek_image_get_pix_zero(image, r, c);
            vek_image_set_pix_zero(image, r, c);
        }
        }
    }

    // Where a result lands: a new image, or another slot that does not show this one's pixels.
    int destination_for(int source) {
        if (in.ConsumeBool()) return -1;
        const int d = slot();
        if (d == source || !slots[d].image || slots[source].shows == d) return -1;
        release_views_of(d);
        return d;
    }

    void keep(int d, Vek_Image* result, int shows) {
        if (!result) return;
        if (d < 0) {
            // A new image goes into an empty slot, or is released at once.
            for (int s = 0; s < kSlots; ++s) {
                if (!slots[s].image) {
                    slots[s].image = result;
                    slots[s].shows = shows;
                    return;
                }
            }
            vek_image_free(result);
        } else if (shows >= 0) {
            slots[d].shows = shows;
        }
    }

    void copy() {
        const int s = slot();
        Vek_Image* source = slots[s].image;
        if (!source || !source->copy_hook) return;
        // A copy always takes a pixel block, even of an image without pixels.
        if (!small_enough(source->height, vek_image_min_stride(source->format, source->type, source->width, 0)))
            return;
        const int d = destination_for(s);
        fail_some_allocation();
        Vek_Image* result = source->copy_hook(source, d < 0 ? nullptr : slots[d].image);
        vek_detail::set_allocation_failure(0);
        keep(d, result, -1);
    }

    void extract() {
        const int s = slot();
        Vek_Image* source = slots[s].image;
        if (!source) return;
        const int32_t r0 = in.ConsumeIntegralInRange(-80, 80), c0 = in.ConsumeIntegralInRange(-80, 80);
        const uint32_t height = std::min<uint32_t>(extent(), 300), width = std::min<uint32_t>(extent(), 300);
        uint32_t format = source->format, type = source->type;
        if (in.ConsumeBool()) pair(&format, &type);
        const int copy_pixels = in.ConsumeBool();
        const int d = destination_for(s);
        fail_some_allocation();
        Vek_Image* result = vek_image_extract_q(source, r0, c0, height, width, format, type, copy_pixels,
                                                d < 0 ? nullptr : slots[d].image);
        vek_detail::set_allocation_failure(0);
        // A view shows the pixels of the image that owns them, which may be the source's own parent.
        const bool view = !copy_pixels && format == source->format && type == source->type;
        const int owner = slots[s].shows >= 0 ? slots[s].shows : s;
        keep(d, result, view ? owner : -1);
    }

    void run() {
        while (in.remaining_bytes() > 0) {
            switch (in.ConsumeIntegralInRange(0, 6)) {
            case 0: form(); break;
            case 1: reshape(); break;
            case 2: fill(); break;
            case 3: copy(); break;
            case 4: extract(); break;
            case 5: release(slot()); break;
            default: fill(); break;
            }
            vek_err_flush_trace();
        }
        for (int s = 0; s < kSlots; ++s) release(s);
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Program program{in, {}};
    program.run();
    vek_err_flush_trace();
    return 0;
}
