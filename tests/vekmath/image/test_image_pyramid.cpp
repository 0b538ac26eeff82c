// Image pyramids: level sizes, count scaling against the numpy model, one-bit level masks in their own records,
// supplied level records, releasing, refusals and allocation failures.
#include "halving_test_support.h"

using namespace halving_test;
using image_test::TraceOn;
using image_test::trace;

namespace {

Vek_Image* random_image(uint32_t format, uint32_t type, uint32_t height, uint32_t width, std::mt19937& random,
                        uint32_t padding = 0) {
    return unpack(format, type, height, width,
                  random_elements(type, uint64_t(height) * width * channels(format), random), padding);
}

// Valid with probability 0.9, with invalid rectangles of many sizes on top.
Bytes blotched_bits(uint32_t height, uint32_t width, std::mt19937& random) {
    Bytes bits = random_bits(uint64_t(height) * width, 0.9, random);
    std::uniform_int_distribution<uint32_t> row(0, height - 1), column(0, width - 1), extent(1, 300);
    for (int k = 0; k < 12; ++k) {
        const uint32_t r0 = row(random), c0 = column(random), h = extent(random), w = extent(random);
        for (uint32_t r = r0; r < std::min(height, r0 + h); ++r)
            for (uint32_t c = c0; c < std::min(width, c0 + w); ++c) bits[uint64_t(r) * width + c] = 0;
    }
    return bits;
}

TEST(Pyramid, LevelSizes) {
    std::mt19937 random(1);
    Vek_Image* image = random_image(VEK_FORMAT_GL, VEK_TYPE_UC, 13, 9, random);
    Vek_ImagePyramid* pyramid = nullptr;
    ASSERT_EQ(vek_image_pyramid_build(image, nullptr, 3, 0, 4, nullptr, nullptr, &pyramid), 1);
    const std::pair<uint32_t, uint32_t> sizes[] = {{13, 9}, {6, 4}, {3, 2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pyramid[i].image->height, sizes[i].first);
        EXPECT_EQ(pyramid[i].image->width, sizes[i].second);
        EXPECT_EQ(pyramid[i].mask, nullptr);
        EXPECT_EQ(pyramid[i].image_owned, i == 0 ? 0 : 1);
    }
    EXPECT_EQ(pyramid[0].image, image);
    vek_image_pyramid_free(pyramid, 3, 0);

    Vek_Image* square = random_image(VEK_FORMAT_RGBA, VEK_TYPE_F, 4, 4, random);
    Vek_Image* mask = unpack(VEK_FORMAT_GL, VEK_TYPE_B, 4, 4, Bytes(16, 1));
    ASSERT_EQ(vek_image_pyramid_build(square, mask, 5, 1, 2, nullptr, nullptr, &pyramid), 1);
    const uint32_t sides[] = {4, 2, 1, 0, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pyramid[i].image->height, sides[i]);
        EXPECT_EQ(pyramid[i].image->width, sides[i]);
        EXPECT_EQ(pyramid[i].mask->type, VEK_TYPE_B);
        EXPECT_EQ(pyramid[i].mask->height, sides[i]);
    }
    EXPECT_TRUE(bit_at(pyramid[2].mask, 0, 0));
    vek_image_pyramid_free(pyramid, 5, 1); // level 0's flags are 0: the caller's records stay

    // One level holds only the caller's records, in bit and in count mode.
    for (int32_t mode : {0, 1}) {
        ASSERT_EQ(vek_image_pyramid_build(square, mask, 1, mode, 2, nullptr, nullptr, &pyramid), 1);
        EXPECT_EQ(pyramid[0].image, square);
        EXPECT_EQ(pyramid[0].mask, mask);
        vek_image_pyramid_free(pyramid, 1, 1);
    }
    // Level 0 goes with the pyramid only when the caller sets its flags.
    ASSERT_EQ(vek_image_pyramid_build(square, mask, 2, 0, 4, nullptr, nullptr, &pyramid), 1);
    pyramid[0].image_owned = pyramid[0].mask_owned = 1;
    vek_image_pyramid_free(pyramid, 2, 1);
    vek_image_pyramid_free(nullptr, 3, 1);
    vek_image_free(image);
}

// Count mode: minimum counts threshold x 4^(i-1) up to level 7, counts quartered from level 7 on, one-bit level
// masks at the end; bit modes and plain pyramids alike, each against the model.
TEST(Pyramid, LevelsMatchTheNumpyModel) {
    if (!model_available()) GTEST_SKIP() << "python3 with numpy not installed";
    struct Build {
        uint32_t format, type, height, width, levels;
        uint32_t mask_kind;
        int32_t mode;
        uint32_t threshold;
    };
    const Build builds[] = {
        {VEK_FORMAT_GL, VEK_TYPE_F, 600, 700, 9, 1, 1, 2},   {VEK_FORMAT_RGBA, VEK_TYPE_UC, 520, 530, 9, 1, 1, 3},
        {VEK_FORMAT_BGR, VEK_TYPE_US, 300, 260, 9, 1, 1, 1}, {VEK_FORMAT_VFIELD2D, VEK_TYPE_S, 100, 90, 9, 1, 1, 2},
        {VEK_FORMAT_RGB, VEK_TYPE_US, 77, 91, 6, 1, 0, 3},   {VEK_FORMAT_VFIELD3D, VEK_TYPE_D, 40, 70, 5, 1, 1, 4},
        {VEK_FORMAT_GL, VEK_TYPE_UI, 65, 33, 7, 0, 0, 4},
    };
    std::mt19937 random(9);
    std::vector<ModelCase> cases;
    for (const Build& b : builds) {
        ModelCase c{b.format, b.type, b.height, b.width, b.mask_kind, b.mode, b.threshold, 0, b.levels, {}, {}};
        c.source = random_elements(b.type, uint64_t(b.height) * b.width * channels(b.format), random);
        if (b.mask_kind) c.mask = blotched_bits(b.height, b.width, random);
        cases.push_back(std::move(c));
    }
    const Bytes model = run_model(cases);
    ResultReader reader{model};
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.type) + " mode " + std::to_string(c.mask_mode) +
                     " threshold " + std::to_string(c.count_threshold));
        Vek_Image* image = unpack(c.format, c.type, c.height, c.width, c.source, 4);
        Vek_Image* mask = c.mask_kind ? unpack(VEK_FORMAT_GL, VEK_TYPE_B, c.height, c.width, c.mask, 8) : nullptr;
        const Bytes mask_before = mask ? pack(mask) : Bytes{};
        // Level 2's image and level 3's mask are the caller's, of another shape.
        Vek_Image* my_image = unpack(VEK_FORMAT_GL, VEK_TYPE_D, 2, 3, Bytes(48, 1));
        Vek_Image* my_mask = unpack(VEK_FORMAT_RGB, VEK_TYPE_UC, 1, 1, Bytes(3, 1));
        std::vector<Vek_Image*> level_images(c.levels - 1, nullptr), level_masks(c.levels - 1, nullptr);
        level_images[1] = my_image;
        level_masks[2] = my_mask;
        Vek_ImagePyramid* pyramid = nullptr;
        ASSERT_EQ(vek_image_pyramid_build(image, mask, c.levels, c.mask_mode, c.count_threshold, level_images.data(),
                                          level_masks.data(), &pyramid),
                  1);
        EXPECT_EQ(pyramid[2].image, my_image);
        EXPECT_EQ(pyramid[2].image_owned, 0);
        uint32_t height = c.height, width = c.width;
        for (uint32_t i = 1; i < c.levels; ++i) {
            SCOPED_TRACE("level " + std::to_string(i));
            height /= 2;
            width /= 2;
            const Vek_Image* level = pyramid[i].image;
            ASSERT_EQ(level->height, height);
            ASSERT_EQ(level->width, width);
            EXPECT_EQ(level->format, c.format);
            const Bytes got = pack(level);
            EXPECT_TRUE(got == reader.next(got.size()));
            if (!mask) continue;
            const Vek_Image* level_mask = pyramid[i].mask;
            EXPECT_EQ(level_mask->type, VEK_TYPE_B);
            EXPECT_EQ(level_mask->height, height);
            EXPECT_EQ(level_mask->width, width);
            const Bytes got_mask = pack(level_mask);
            EXPECT_TRUE(got_mask == reader.next(got_mask.size()));
        }
        if (mask) {
            EXPECT_EQ(pyramid[3].mask, my_mask);
            EXPECT_EQ(pack(mask), mask_before);
        }
        vek_image_pyramid_free(pyramid, c.levels, 1);
        // The supplied records stay the caller's, reshaped to their levels.
        EXPECT_EQ(my_image->format, c.format);
        EXPECT_EQ(my_image->height, c.height / 4);
        if (mask) {
            EXPECT_EQ(my_mask->type, VEK_TYPE_B);
        }
        vek_image_free_va(image, my_image, my_mask, nullptr);
        if (mask) vek_image_free(mask);
    }
    EXPECT_EQ(reader.at, model.size());
}

// Bit mode with threshold 4: a level-2 bit is set exactly when its 16 full-resolution bits are.
TEST(Pyramid, AllFourBitsAtLevelTwo) {
    std::mt19937 random(4);
    const uint32_t height = 37, width = 70;
    Vek_Image* image = random_image(VEK_FORMAT_BGRA, VEK_TYPE_UI, height, width, random);
    const Bytes bits = random_bits(uint64_t(height) * width, 0.93, random);
    Vek_Image* mask = unpack(VEK_FORMAT_GL, VEK_TYPE_B, height, width, bits);
    for (int32_t mode : {0, 1}) {
        Vek_ImagePyramid* pyramid = nullptr;
        ASSERT_EQ(vek_image_pyramid_build(image, mask, 3, mode, 4, nullptr, nullptr, &pyramid), 1);
        int set = 0;
        for (uint32_t r = 0; r < height / 4; ++r)
            for (uint32_t c = 0; c < width / 4; ++c) {
                bool all = true;
                for (uint32_t k = 0; k < 16; ++k) all = all && bits[uint64_t(4 * r + k / 4) * width + 4 * c + k % 4];
                EXPECT_EQ(bit_at(pyramid[2].mask, r, c), all) << r << "," << c;
                set += all;
            }
        EXPECT_GT(set, 0);
        vek_image_pyramid_free(pyramid, 3, 0);
    }
    vek_image_free_va(image, mask, nullptr);
}

TEST(Pyramid, QuarterCountsThroughRowPointers) {
    Bytes counts;
    for (uint16_t v : {7, 8, 9, 65535, 4, 3}) {
        counts.push_back(uint8_t(v));
        counts.push_back(uint8_t(v >> 8));
    }
    Vek_Image* padded = unpack(VEK_FORMAT_GL, VEK_TYPE_US, 2, 3, counts, 6);
    EXPECT_EQ(quarter_counts(padded), 1);
    const Bytes expected = {1, 0, 2, 0, 2, 0, 0xFF, 0x3F, 1, 0, 0, 0};
    EXPECT_EQ(pack(padded), expected);
    // The padding between the rows is not a count.
    EXPECT_EQ(padded->rows[0][6], 0xA5);
    vek_image_free(padded);
}

TEST(Pyramid, Refusals) {
    TraceOn tracing;
    std::mt19937 random(2);
    Vek_Image* image = random_image(VEK_FORMAT_GL, VEK_TYPE_US, 8, 8, random);
    Vek_Image* mask = unpack(VEK_FORMAT_GL, VEK_TYPE_B, 8, 8, Bytes(64, 1));
    Vek_Image* mine = unpack(VEK_FORMAT_GL, VEK_TYPE_US, 4, 4, Bytes(32, 1));
    Vek_Image* other = unpack(VEK_FORMAT_GL, VEK_TYPE_US, 4, 4, Bytes(32, 1));
    Vek_ImagePyramid* const poison = reinterpret_cast<Vek_ImagePyramid*>(uintptr_t(8));

    struct Refusal {
        const char* name;
        uint32_t levels;
        int32_t mode;
        uint32_t threshold;
        std::vector<Vek_Image*> images, masks;
    };
    const Refusal refusals[] = {
        {"no levels", 0, 0, 4, {}, {}},
        {"count mode threshold 0", 3, 1, 0, {}, {}},
        {"count mode threshold 5", 3, 1, 5, {}, {}},
        {"level image is level 0", 3, 0, 4, {nullptr, image}, {}},
        {"level image is the mask", 3, 0, 4, {mask, nullptr}, {}},
        {"level mask is level 0", 3, 0, 4, {}, {image, nullptr}},
        {"two levels, one record", 3, 0, 4, {mine, nullptr}, {nullptr, mine}},
        {"two level masks, one record", 4, 1, 2, {}, {other, nullptr, other}},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        Vek_ImagePyramid* pyramid = poison;
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_pyramid_build(image, mask, r.levels, r.mode, r.threshold,
                                          r.images.empty() ? nullptr : const_cast<Vek_Image**>(r.images.data()),
                                          r.masks.empty() ? nullptr : const_cast<Vek_Image**>(r.masks.data()),
                                          &pyramid),
                  0);
        EXPECT_EQ(pyramid, nullptr);
        ASSERT_EQ(trace().size(), 1u);
        EXPECT_EQ(trace()[0].code, VEK_ERR_INCOMPATIBLE);
        EXPECT_EQ(trace()[0].name, "vek_image_pyramid_build");
    }
    EXPECT_EQ(mine->height, 4u);

    // A halving that fails releases every level formed so far and the block; supplied records stay.
    Vek_Image* gla = unpack(VEK_FORMAT_GLA, VEK_TYPE_UC, 8, 8, Bytes(128, 1));
    Vek_Image* supplied[] = {mine};
    Vek_ImagePyramid* pyramid = poison;
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_pyramid_build(gla, nullptr, 2, 0, 4, supplied, nullptr, &pyramid), 0);
    EXPECT_EQ(pyramid, nullptr);
    ASSERT_EQ(trace().size(), 2u);
    EXPECT_EQ(trace()[0].code, VEK_ERR_FAILURE);
    EXPECT_EQ(trace()[1].code, VEK_ERR_ILLEGAL_IMAGE_FORMAT);
    EXPECT_EQ(mine->format, VEK_FORMAT_GL);
    // A mask that does not cover the image fails at the first halving.
    Vek_Image* big = random_image(VEK_FORMAT_GL, VEK_TYPE_UC, 9, 8, random);
    EXPECT_EQ(vek_image_pyramid_build(big, mask, 3, 0, 2, nullptr, nullptr, &pyramid), 0);
    EXPECT_EQ(trace()[1].code, VEK_ERR_INCOMPATIBLE);
    vek_image_free_va(image, mask, mine, other, gla, big, nullptr);
}

// A failed allocation anywhere in a count-mode build leaves nothing behind but the caller's records.
TEST(Pyramid, AllocationFailures) {
    TraceOn tracing;
    std::mt19937 random(3);
    Vek_Image* image = random_image(VEK_FORMAT_RGBA, VEK_TYPE_US, 40, 40, random);
    Vek_Image* mask = unpack(VEK_FORMAT_GL, VEK_TYPE_B, 40, 40, random_bits(1600, 0.8, random));
    bool built = false;
    int64_t failing = 1;
    for (; !built && failing < 200; ++failing) {
        Vek_Image* my_image = unpack(VEK_FORMAT_GL, VEK_TYPE_UC, 1, 1, Bytes(1, 0));
        Vek_Image* my_mask = unpack(VEK_FORMAT_GL, VEK_TYPE_UC, 1, 1, Bytes(1, 0));
        Vek_Image* images[] = {nullptr, my_image, nullptr, nullptr};
        Vek_Image* masks[] = {my_mask, nullptr, nullptr, nullptr};
        Vek_ImagePyramid* pyramid = nullptr;
        vek_detail::set_allocation_failure(failing);
        built = vek_image_pyramid_build(image, mask, 5, 1, 2, images, masks, &pyramid) == 1;
        vek_detail::set_allocation_failure(0);
        if (built) {
            EXPECT_EQ(pyramid[1].mask, my_mask);
            EXPECT_EQ(my_mask->type, VEK_TYPE_B);
            vek_image_pyramid_free(pyramid, 5, 0);
        } else {
            EXPECT_EQ(pyramid, nullptr);
            EXPECT_NE(trace().size(), 0u);
        }
        vek_image_free_va(my_image, my_mask, nullptr);
    }
    EXPECT_TRUE(built);
    EXPECT_GT(failing, 10); // the build allocates far more than a few blocks
    vek_image_free_va(image, mask, nullptr);
}

} // namespace
