// Halving: worked blocks of every arithmetic and rule, every member against the numpy model over all modes and
// thresholds, the refusals, and what failures leave in the holders.
#include <cmath>
#include <limits>

#include "halving_test_support.h"

using namespace halving_test;
using image_test::TraceOn;
using image_test::trace;

namespace {

enum MaskKind : uint32_t { kNoMask = 0, kBits = 1, kWeights = 2 };

// Elements of the type from doubles (exact for every value used here).
Bytes elements(uint32_t type, const std::vector<double>& values) {
    Bytes out;
    auto put = [&](auto value) {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        out.insert(out.end(), p, p + sizeof value);
    };
    for (double v : values) {
        switch (type) {
        case VEK_TYPE_UC: put(uint8_t(v)); break;
        case VEK_TYPE_S: put(int16_t(v)); break;
        case VEK_TYPE_US: put(uint16_t(v)); break;
        case VEK_TYPE_UI: put(uint32_t(v)); break;
        case VEK_TYPE_F: put(float(v)); break;
        case VEK_TYPE_D: put(double(v)); break;
        default: out.push_back(v != 0 ? 1 : 0); break;
        }
    }
    return out;
}

double element_at(const unsigned char* p, uint32_t type) {
    switch (type) {
    case VEK_TYPE_UC: return *p;
    case VEK_TYPE_S: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case VEK_TYPE_US: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case VEK_TYPE_UI: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case VEK_TYPE_F: { float v; std::memcpy(&v, p, 4); return v; }
    default: { double v; std::memcpy(&v, p, 8); return v; }
    }
}

Vek_Image* block_mask(MaskKind kind, const std::vector<uint32_t>& entries) {
    Bytes bytes;
    for (uint32_t e : entries) {
        if (kind == kBits) {
            bytes.push_back(e ? 1 : 0);
        } else {
            bytes.push_back(uint8_t(e));
            bytes.push_back(uint8_t(e >> 8));
        }
    }
    return unpack(VEK_FORMAT_GL, kind == kBits ? VEK_TYPE_B : VEK_TYPE_US, 2, 2, bytes);
}

// One 2 x 2 block: values of the four pixels in block order (each pixel's channels in memory order).
struct Example {
    const char* name;
    uint32_t format, type;
    std::vector<double> values;
    MaskKind mask_kind;
    std::vector<uint32_t> mask;
    int32_t mode;
    uint32_t count_threshold, weight_threshold;
    std::vector<double> expected;
    uint32_t expected_mask; // bit or weight of the result mask
};

const Example kExamples[] = {
    {"uc rounds halves up", VEK_FORMAT_GL, VEK_TYPE_UC, {1, 2, 3, 4}, kNoMask, {}, 0, 4, 4, {3}, 0},
    {"uc 0 0 0 2", VEK_FORMAT_GL, VEK_TYPE_UC, {0, 0, 0, 2}, kNoMask, {}, 0, 4, 4, {1}, 0},
    {"uc white", VEK_FORMAT_GL, VEK_TYPE_UC, {255, 255, 255, 255}, kNoMask, {}, 0, 4, 4, {255}, 0},
    {"us top", VEK_FORMAT_GL, VEK_TYPE_US, {65535, 65535, 65535, 65534}, kNoMask, {}, 0, 4, 4, {65535}, 0},
    {"ui quarters 1", VEK_FORMAT_GL, VEK_TYPE_UI, {1, 1, 1, 1}, kNoMask, {}, 0, 4, 4, {0}, 0},
    {"ui quarters 7", VEK_FORMAT_GL, VEK_TYPE_UI, {7, 7, 7, 7}, kNoMask, {}, 0, 4, 4, {4}, 0},
    {"ui 1 2 3 6", VEK_FORMAT_RGB, VEK_TYPE_UI, {1, 1, 1, 2, 2, 2, 3, 3, 3, 6, 6, 6}, kNoMask, {}, 0, 4, 4,
     {1, 1, 1}, 0},
    {"ui largest", VEK_FORMAT_RGBA, VEK_TYPE_UI,
     std::vector<double>(16, 4294967295.0), kNoMask, {}, 0, 4, 4, std::vector<double>(4, 4294967292.0), 0},
    {"f 1 2 3 4", VEK_FORMAT_GL, VEK_TYPE_F, {1, 2, 3, 4}, kNoMask, {}, 0, 4, 4, {2.5}, 0},
    {"f sums in block order", VEK_FORMAT_RGBA, VEK_TYPE_F,
     {1e8, 1e8, 1e8, 1e8, 1, 1, 1, 1, -1e8, -1e8, -1e8, -1e8, 1, 1, 1, 1}, kNoMask, {}, 0, 4, 4,
     {0.25, 0.25, 0.25, 0.25}, 0},
    {"d sums in block order", VEK_FORMAT_GL, VEK_TYPE_D, {1e17, 1, -1e17, 1}, kNoMask, {}, 0, 4, 4, {0.25}, 0},
    {"s truncates toward zero", VEK_FORMAT_VFIELD2D, VEK_TYPE_S, {1, -1, 1, -1, 1, -1, 2, -2}, kNoMask, {}, 0, 4,
     4, {1, 0}, 0},
    {"s extremes", VEK_FORMAT_VFIELD3D, VEK_TYPE_S,
     {32767, -32768, 0, 32767, -32768, 0, 32767, -32768, 0, 32767, -32768, 0}, kNoMask, {}, 0, 4, 4,
     {32767, -32767, 0}, 0},
    {"rgba alpha like colour", VEK_FORMAT_RGBA, VEK_TYPE_UC, {255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255},
     kNoMask, {}, 0, 4, 4, {64, 0, 0, 191}, 0},
    {"rgb per channel", VEK_FORMAT_RGB, VEK_TYPE_UC, {10, 20, 30, 20, 30, 40, 30, 40, 50, 40, 50, 60}, kNoMask, {},
     0, 4, 4, {25, 35, 45}, 0},
    {"bgr as rgb", VEK_FORMAT_BGR, VEK_TYPE_UC, {10, 20, 30, 20, 30, 40, 30, 40, 50, 40, 50, 60}, kNoMask, {}, 0,
     4, 4, {25, 35, 45}, 0},
    {"rgba 0 0 0 1 and 0 0 1 1", VEK_FORMAT_RGBA, VEK_TYPE_UC, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0},
     kNoMask, {}, 0, 4, 4, {0, 1, 0, 0}, 0},
    // Bit rule: a quarter of the valid sum, masked-out pixels as zero.
    {"bit rule three of four", VEK_FORMAT_GL, VEK_TYPE_UC, {100, 100, 100, 200}, kBits, {1, 1, 1, 0}, 0, 3, 4,
     {75}, 1},
    {"bit rule below threshold", VEK_FORMAT_GL, VEK_TYPE_UC, {100, 100, 100, 200}, kBits, {1, 1, 0, 0}, 0, 3, 4,
     {0}, 0},
    {"bit rule one of four", VEK_FORMAT_RGBA, VEK_TYPE_UC, {200, 200, 200, 200, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
     kBits, {1, 0, 0, 0}, 0, 1, 4, {50, 50, 50, 50}, 1},
    {"bit rule rgb two of four", VEK_FORMAT_RGB, VEK_TYPE_UC, {100, 100, 100, 7, 7, 7, 200, 200, 200, 7, 7, 7},
     kBits, {1, 0, 1, 0}, 0, 2, 4, {75, 75, 75}, 1},
    {"bit rule f", VEK_FORMAT_GL, VEK_TYPE_F, {1, 2, 3, 4}, kBits, {1, 1, 1, 0}, 0, 3, 4, {1.5}, 1},
    {"bit rule f two", VEK_FORMAT_RGBA, VEK_TYPE_F, {1, 1, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9, 3, 3, 3, 3}, kBits,
     {1, 0, 0, 1}, 0, 2, 4, {1, 1, 1, 1}, 1},
    {"bit rule f 8 and 4", VEK_FORMAT_RGBA, VEK_TYPE_F, {8, 8, 8, 8, 1, 1, 1, 1, 4, 4, 4, 4, 1, 1, 1, 1}, kBits,
     {1, 0, 1, 0}, 0, 2, 4, {3, 3, 3, 3}, 1},
    {"bit rule f one of two", VEK_FORMAT_RGBA, VEK_TYPE_F, std::vector<double>(16, 5.0), kBits, {0, 0, 1, 0}, 0, 2,
     4, {0, 0, 0, 0}, 0},
    {"bit rule s top row", VEK_FORMAT_VFIELD2D, VEK_TYPE_S, {10, 0, 21, 0, 5, 5, 5, 5}, kBits, {1, 1, 0, 0}, 2, 2,
     4, {8, 0}, 1},
    {"bit rule f top row", VEK_FORMAT_VFIELD2D, VEK_TYPE_F, {10, 0, 21, 0, 5, 5, 5, 5}, kBits, {1, 1, 0, 0}, 0, 2,
     4, {7.75, 0}, 1},
    {"bit rule three needs three", VEK_FORMAT_VFIELD3D, VEK_TYPE_F, std::vector<double>(12, 1.0), kBits,
     {1, 0, 0, 1}, 0, 3, 4, {0, 0, 0}, 0},
    {"threshold 0 writes empty blocks", VEK_FORMAT_GL, VEK_TYPE_UC, {9, 9, 9, 9}, kBits, {0, 0, 0, 0}, 0, 0, 4,
     {0}, 1},
    {"threshold 5 acts as 4", VEK_FORMAT_GL, VEK_TYPE_UC, {9, 9, 9, 9}, kBits, {1, 1, 1, 0}, 0, 5, 4, {0}, 0},
    {"threshold 7 full block", VEK_FORMAT_GL, VEK_TYPE_UC, {1, 2, 3, 4}, kBits, {1, 1, 1, 1}, 0, 7, 4, {3}, 1},
    {"all-four in weighted mode", VEK_FORMAT_GL, VEK_TYPE_UC, {1, 2, 3, 4}, kBits, {1, 1, 1, 1}, 1, 4, 1, {3}, 1},
    {"all-four skips partial", VEK_FORMAT_GL, VEK_TYPE_UC, {1, 2, 3, 4}, kBits, {1, 1, 1, 0}, 1, 4, 1, {0}, 0},
    // Count rule: the valid mean and the count.
    {"count rule three", VEK_FORMAT_GL, VEK_TYPE_UC, {100, 101, 102, 250}, kBits, {1, 1, 1, 0}, 1, 2, 2, {101}, 3},
    {"count rule one stays", VEK_FORMAT_GL, VEK_TYPE_UC, {100, 101, 102, 250}, kBits, {0, 0, 1, 0}, 1, 2, 2, {0},
     0},
    {"count rule full", VEK_FORMAT_GL, VEK_TYPE_UC, {1, 2, 3, 4}, kBits, {1, 1, 1, 1}, 1, 2, 9, {3}, 4},
    {"count rule above 4 skips partial", VEK_FORMAT_GL, VEK_TYPE_UC, {1, 2, 3, 4}, kBits, {1, 1, 1, 0}, 1, 2, 9,
     {0}, 0},
    {"count rule 10 11", VEK_FORMAT_RGBA, VEK_TYPE_UC, {10, 10, 10, 10, 11, 11, 11, 11, 0, 0, 0, 0, 0, 0, 0, 0},
     kBits, {1, 1, 0, 0}, 1, 1, 2, {11, 11, 11, 11}, 2},
    {"count rule 1 1 2", VEK_FORMAT_RGBA, VEK_TYPE_UC, {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 9, 9, 9, 9}, kBits,
     {1, 1, 1, 0}, 1, 3, 3, {1, 1, 1, 1}, 3},
    {"count rule rgb", VEK_FORMAT_RGB, VEK_TYPE_UC, {10, 0, 255, 11, 0, 255, 0, 0, 0, 0, 0, 0}, kBits, {1, 1, 0, 0},
     1, 2, 2, {11, 0, 255}, 2},
    {"count rule ui", VEK_FORMAT_GL, VEK_TYPE_UI, {7, 7, 7, 7}, kBits, {1, 0, 1, 1}, 1, 3, 3, {4}, 3},
    {"count rule ui 10", VEK_FORMAT_RGBA, VEK_TYPE_UI, std::vector<double>(16, 10.0), kBits, {1, 1, 0, 1}, 1, 3, 3,
     {8, 8, 8, 8}, 3},
    {"count rule f", VEK_FORMAT_RGBA, VEK_TYPE_F, {1, 1, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9, 3, 3, 3, 3}, kBits,
     {1, 0, 0, 1}, 1, 2, 2, {2, 2, 2, 2}, 2},
    {"count rule s", VEK_FORMAT_VFIELD2D, VEK_TYPE_S, {1, 0, 2, 0, 4, 0, 99, 99}, kBits, {1, 1, 1, 0}, 1, 2, 2,
     {2, 0}, 3},
    {"count rule f thirds", VEK_FORMAT_VFIELD2D, VEK_TYPE_F, {1, 0, 2, 0, 4, 0, 99, 99}, kBits, {1, 1, 1, 0}, 1, 2,
     2, {double(7.0f / 3.0f), 0}, 3},
    {"count rule minimum 9", VEK_FORMAT_VFIELD3D, VEK_TYPE_S, std::vector<double>(12, 8.0), kBits, {1, 1, 1, 1}, 1,
     2, 9, {8, 8, 8}, 4},
    // Weight rule: weighted mean and the low 16 bits of the total.
    {"weight rule", VEK_FORMAT_GL, VEK_TYPE_UC, {10, 20, 30, 40}, kWeights, {1, 0, 0, 3}, 1, 0, 4, {33}, 4},
    {"weight rule below threshold", VEK_FORMAT_GL, VEK_TYPE_UC, {10, 20, 30, 40}, kWeights, {1, 0, 0, 3}, 1, 0, 5,
     {0}, 0},
    {"weight rule rgba", VEK_FORMAT_RGBA, VEK_TYPE_UC, {0, 0, 0, 0, 255, 255, 255, 255, 7, 7, 7, 7, 7, 7, 7, 7},
     kWeights, {1, 3, 0, 0}, 1, 3, 4, {191, 191, 191, 191}, 4},
    {"weight rule ui below 2^18", VEK_FORMAT_GL, VEK_TYPE_UI, {262143, 5, 100000, 1}, kWeights, {1, 1, 1, 1}, 1, 0,
     1, {0}, 4},
    {"weight rule ui top bits", VEK_FORMAT_GL, VEK_TYPE_UI, {1000000, 5, 5, 5}, kWeights, {1, 0, 0, 0}, 1, 0, 1,
     {786432}, 1},
    {"weight rule s", VEK_FORMAT_VFIELD2D, VEK_TYPE_S, {10, -10, 77, 77, 20, -20, 77, 77}, kWeights, {4, 0, 1, 0}, 1,
     1, 1, {12, -11}, 5},
    {"weight rule f", VEK_FORMAT_VFIELD2D, VEK_TYPE_F, {10, -10, 77, 77, 20, -20, 77, 77}, kWeights, {4, 0, 1, 0},
     1, 1, 1, {12, -12}, 5},
    {"weight rule f 1 3", VEK_FORMAT_RGBA, VEK_TYPE_F, {2, 2, 2, 2, 9, 9, 9, 9, 6, 6, 6, 6, 9, 9, 9, 9}, kWeights,
     {1, 0, 3, 0}, 1, 2, 4, {5, 5, 5, 5}, 4},
    {"weight rule empty block", VEK_FORMAT_VFIELD2D, VEK_TYPE_S, {5, 5, 5, 5, 5, 5, 5, 5}, kWeights, {0, 0, 0, 0}, 1,
     1, 1, {0, 0}, 0},
    // No member divides by zero: threshold 0, or a 16-bit total that wraps to 0.
    {"count rule threshold 0 empty", VEK_FORMAT_GL, VEK_TYPE_F, {5, 5, 5, 5}, kBits, {0, 0, 0, 0}, 1, 1, 0, {0}, 0},
    {"weight rule threshold 0 empty", VEK_FORMAT_GL, VEK_TYPE_UC, {5, 5, 5, 5}, kWeights, {0, 0, 0, 0}, 1, 1, 0,
     {0}, 0},
    {"f total wraps to 0", VEK_FORMAT_GL, VEK_TYPE_F, {5, 5, 5, 5}, kWeights, {65535, 1, 0, 0}, 1, 1, 0, {0}, 0},
    {"d total wraps to 2", VEK_FORMAT_GL, VEK_TYPE_D, {1, 1, 1, 1}, kWeights, {65535, 3, 0, 0}, 1, 1, 1, {32769},
     2},
    {"uc total beyond 16 bits", VEK_FORMAT_GL, VEK_TYPE_UC, {100, 100, 0, 0}, kWeights, {65535, 1, 0, 0}, 1, 1, 1,
     {100}, 0},
    {"ui total beyond 16 bits", VEK_FORMAT_GL, VEK_TYPE_UI, {2147483648.0, 2147483648.0, 0, 0}, kWeights,
     {65535, 1, 0, 0}, 1, 1, 1, {2147483648.0}, 0},
    // The one-bit member counts its own bits.
    {"one bit two of four", VEK_FORMAT_GL, VEK_TYPE_B, {1, 1, 0, 0}, kNoMask, {}, 0, 2, 4, {1}, 0},
    {"one bit one of four", VEK_FORMAT_GL, VEK_TYPE_B, {1, 0, 0, 0}, kNoMask, {}, 0, 2, 4, {0}, 0},
    {"one bit threshold 0", VEK_FORMAT_GL, VEK_TYPE_B, {0, 0, 0, 0}, kBits, {1, 1, 1, 1}, 0, 0, 4, {1}, 0},
    {"one bit threshold 4", VEK_FORMAT_GL, VEK_TYPE_B, {1, 1, 1, 0}, kNoMask, {}, 0, 4, 4, {0}, 0},
    {"one bit ignores the mask", VEK_FORMAT_GL, VEK_TYPE_B, {1, 1, 1, 1}, kBits, {0, 0, 0, 0}, 0, 9, 4, {1}, 0},
};

class HalvingExample : public testing::TestWithParam<Example> {};

TEST_P(HalvingExample, Block) {
    const Example& e = GetParam();
    const uint32_t n = e.type == VEK_TYPE_B ? 1 : channels(e.format);
    ASSERT_EQ(e.values.size(), 4 * n);
    // Pixels in block order onto a 2 x 2 image.
    Vek_Image* source = unpack(e.format, e.type, 2, 2, elements(e.type, e.values), 3);
    ASSERT_NE(source, nullptr);
    Vek_Image* mask = e.mask_kind == kNoMask ? nullptr : block_mask(e.mask_kind, e.mask);
    Vek_Image* result = nullptr;
    Vek_Image* result_mask = nullptr;
    ASSERT_EQ(halve_size(source, mask, e.mode, e.count_threshold, &result, &result_mask, e.weight_threshold), 1);
    ASSERT_EQ(result->height, 1u);
    ASSERT_EQ(result->width, 1u);
    if (e.type == VEK_TYPE_B) {
        EXPECT_EQ(bit_at(result, 0, 0), e.expected[0] != 0);
    } else {
        const uint32_t size = element_size(e.type);
        for (uint32_t c = 0; c < n; ++c)
            EXPECT_EQ(element_at(result->rows[0] + c * size, e.type), e.expected[c]) << "channel " << c;
    }
    if (mask) {
        ASSERT_NE(result_mask, nullptr);
        const bool weights = e.mode == 1 && e.count_threshold < 4;
        EXPECT_EQ(result_mask->type, weights ? VEK_TYPE_US : VEK_TYPE_B);
        EXPECT_EQ(weights ? element_at(result_mask->rows[0], VEK_TYPE_US) : double(bit_at(result_mask, 0, 0)),
                  double(e.expected_mask));
    } else {
        EXPECT_EQ(result_mask, nullptr);
    }
    for (Vek_Image* image : {source, mask, result, result_mask})
        if (image) vek_image_free(image);
}

void PrintTo(const Example& e, std::ostream* os) { *os << e.name; }

INSTANTIATE_TEST_SUITE_P(Worked, HalvingExample, testing::ValuesIn(kExamples), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Every member, every mode and every threshold, on odd, even, empty and padded images, against the model.
TEST(Halving, MembersMatchTheNumpyRules) {
    if (!model_available()) GTEST_SKIP() << "python3 with numpy not installed";
    struct Pair {
        uint32_t format, type;
    };
    std::vector<Pair> pairs = {{VEK_FORMAT_GL, VEK_TYPE_B}};
    for (uint32_t format : {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA, VEK_FORMAT_BGR, VEK_FORMAT_BGRA})
        for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_UI, VEK_TYPE_F, VEK_TYPE_D})
            pairs.push_back({format, type});
    for (uint32_t format : {VEK_FORMAT_VFIELD2D, VEK_FORMAT_VFIELD3D})
        for (uint32_t type : {VEK_TYPE_S, VEK_TYPE_F, VEK_TYPE_D}) pairs.push_back({format, type});
    ASSERT_EQ(pairs.size(), 32u);
    const std::pair<uint32_t, uint32_t> sizes[] = {{0, 0}, {1, 1}, {1, 6}, {5, 1}, {2, 2}, {4, 6},
                                                   {5, 7}, {9, 4}, {3, 66}, {7, 65}, {10, 8}};
    std::mt19937 random(20);
    std::vector<ModelCase> cases;
    uint64_t next_size = 0;
    for (const Pair& pair : pairs) {
        auto add = [&](uint32_t mask_kind, int32_t mode, uint32_t count_threshold, uint32_t weight_threshold) {
            const auto [height, width] = sizes[next_size++ % std::size(sizes)];
            ModelCase c{pair.format, pair.type, height, width, mask_kind, mode, count_threshold, weight_threshold,
                        0, {}, {}};
            const uint64_t pixels = uint64_t(height) * width;
            c.source = random_elements(pair.type, pixels * (pair.type == VEK_TYPE_B ? 1 : channels(pair.format)),
                                       random);
            if (mask_kind == kBits) c.mask = random_bits(pixels, 0.7, random);
            if (mask_kind == kWeights) c.mask = random_weights(pixels, next_size % 3 == 0 ? 65535 : 4096, random);
            cases.push_back(std::move(c));
        };
        add(kNoMask, 0, 4, 4);
        for (uint32_t ct = 0; ct <= 5; ++ct)
            for (uint32_t wt = 0; wt <= 5; ++wt) {
                add(kBits, ct % 2 ? 0 : 3, ct, wt);   // bit mode (any mode but 1)
                if (ct <= 4) add(kBits, 1, ct, wt);   // count rule (all-four at 4)
                if (ct < 4) add(kWeights, 1, ct, wt); // weight rule
            }
    }

    const Bytes model = run_model(cases);
    ResultReader reader{model};
    uint32_t padding = 0;
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.type) + " " + std::to_string(c.height) + "x" +
                     std::to_string(c.width) + " mask " + std::to_string(c.mask_kind) + " mode " +
                     std::to_string(c.mask_mode) + " thresholds " + std::to_string(c.count_threshold) + " " +
                     std::to_string(c.weight_threshold));
        padding = (padding + 5) % 11;
        Vek_Image* source = unpack(c.format, c.type, c.height, c.width, c.source, padding);
        Vek_Image* mask = c.mask_kind == kNoMask
                              ? nullptr
                              : unpack(VEK_FORMAT_GL, c.mask_kind == kBits ? VEK_TYPE_B : VEK_TYPE_US, c.height,
                                       c.width, c.mask, padding);
        // Results into reused records of another shape, every other case.
        Vek_Image* result = padding % 2 ? unpack(VEK_FORMAT_RGB, VEK_TYPE_D, 3, 5, Bytes(3 * 5 * 24, 7)) : nullptr;
        Vek_Image* result_mask = padding % 2 ? unpack(VEK_FORMAT_GL, VEK_TYPE_UC, 9, 9, Bytes(81, 9)) : nullptr;
        ASSERT_EQ(halve_size(source, mask, c.mask_mode, c.count_threshold, &result, &result_mask,
                             c.weight_threshold),
                  1);
        const uint32_t h = c.height / 2, w = c.width / 2;
        ASSERT_EQ(result->height, h);
        ASSERT_EQ(result->width, w);
        const Bytes got = pack(result);
        EXPECT_EQ(got, reader.next(got.size()));
        if (mask) {
            const bool weights = c.mask_mode == 1 && c.count_threshold < 4;
            ASSERT_EQ(result_mask->type, weights ? VEK_TYPE_US : VEK_TYPE_B);
            ASSERT_EQ(result_mask->height, h);
            const Bytes got_mask = pack(result_mask);
            EXPECT_EQ(got_mask, reader.next(got_mask.size()));
        }
        vek_image_free_va(source, result, nullptr);
        if (mask) vek_image_free(mask);
        if (result_mask) vek_image_free(result_mask);
    }
    EXPECT_EQ(reader.at, model.size());
}

TEST(Halving, ResultsAndHolders) {
    // An odd source halves from its top-left blocks; one row or column gives an empty result.
    Vek_Image* source = unpack(VEK_FORMAT_RGB, VEK_TYPE_UC, 5, 7, Bytes(5 * 7 * 3, 40));
    Vek_Image* result = nullptr;
    ASSERT_EQ(halve_size(source, nullptr, 0, 4, &result, nullptr, 4), 1);
    EXPECT_EQ(result->height, 2u);
    EXPECT_EQ(result->width, 3u);
    EXPECT_EQ(result->stride, 9u);
    EXPECT_TRUE(result->record_owned && result->pix_data_owned && result->row_block_owned);
    vek_image_free(result);
    for (auto [h, w] : {std::pair<uint32_t, uint32_t>{1, 7}, {5, 1}}) {
        Vek_Image* thin = unpack(VEK_FORMAT_GL, VEK_TYPE_F, h, w, Bytes(uint64_t(h) * w * 4, 0));
        Vek_Image* empty = vek_image_halve_size(thin, nullptr);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(uint64_t(empty->height) * empty->width, 0u);
        vek_image_free_va(thin, empty, nullptr);
    }

    // A given record of another format, type and size is reused in place.
    Vek_Image* reused = unpack(VEK_FORMAT_GL, VEK_TYPE_D, 1, 1, Bytes(8, 1));
    EXPECT_EQ(vek_image_halve_size(source, reused), reused);
    EXPECT_EQ(reused->format, VEK_FORMAT_RGB);
    EXPECT_EQ(reused->type, VEK_TYPE_UC);
    EXPECT_EQ(reused->height, 2u);
    EXPECT_EQ(reused->width, 3u);
    EXPECT_EQ(reused->rows[1][8], 40);

    // Without a mask the result-mask holder is not looked at.
    Vek_Image* untouched = reused;
    ASSERT_EQ(halve_size(source, nullptr, 1, 2, &reused, &untouched, 1), 1);
    EXPECT_EQ(untouched, reused);

    // A one-bit source through the plain entry keeps only complete blocks.
    Vek_Image* bits = unpack(VEK_FORMAT_GL, VEK_TYPE_B, 2, 4, Bytes{1, 1, 1, 1, 1, 1, 0, 1});
    Vek_Image* half = vek_image_halve_size(bits, nullptr);
    ASSERT_NE(half, nullptr);
    EXPECT_TRUE(bit_at(half, 0, 0));
    EXPECT_FALSE(bit_at(half, 0, 1));
    vek_image_free_va(source, reused, bits, half, nullptr);
}

// Refusals come before anything is formed: the holders and the caller's records stay as they were.
TEST(Halving, RefusalsLeaveEverythingAsItWas) {
    TraceOn tracing;
    Vek_Image* rgb = unpack(VEK_FORMAT_RGB, VEK_TYPE_UC, 4, 4, Bytes(48, 3));
    Vek_Image* bits = unpack(VEK_FORMAT_GL, VEK_TYPE_B, 4, 4, Bytes(16, 1));
    Vek_Image* weights = unpack(VEK_FORMAT_GL, VEK_TYPE_US, 4, 4, Bytes(32, 1));
    Vek_Image* small = unpack(VEK_FORMAT_GL, VEK_TYPE_B, 4, 3, Bytes(12, 1));
    Vek_Image* grey_uc = unpack(VEK_FORMAT_GL, VEK_TYPE_UC, 4, 4, Bytes(16, 1));
    Vek_Image* mine = unpack(VEK_FORMAT_GL, VEK_TYPE_F, 3, 3, Bytes(36, 5));
    Vek_Image* other = unpack(VEK_FORMAT_GL, VEK_TYPE_F, 3, 3, Bytes(36, 6));
    const Bytes mine_bytes = pack(mine);

    struct Refusal {
        const char* name;
        uint32_t format, type; // of the source, unless the source is `rgb`
        Vek_Image* mask;
        int32_t mode;
        uint32_t count_threshold;
        int holders; // 0 both null, 1 result given, 2 both given, 3 result is the source, 4 result is the mask,
                     // 5 result mask is the source, 6 result mask is the mask, 7 no result-mask holder,
                     // 8 one holder for both, 9 one record in both
        int code;
    };
    const Refusal refusals[] = {
        {"grey with alpha", VEK_FORMAT_GLA, VEK_TYPE_UC, nullptr, 0, 4, 1, VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {"rgbx", VEK_FORMAT_RGBX, VEK_TYPE_UC, nullptr, 0, 4, 1, VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {"yuv", VEK_FORMAT_YUV422, VEK_TYPE_US, nullptr, 0, 4, 0, VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {"grey short", VEK_FORMAT_GL, VEK_TYPE_S, nullptr, 0, 4, 1, VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {"grey int", VEK_FORMAT_GL, VEK_TYPE_I, nullptr, 0, 4, 0, VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {"rgb short", VEK_FORMAT_RGB, VEK_TYPE_S, nullptr, 0, 4, 1, VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {"vfield int", VEK_FORMAT_VFIELD2D, VEK_TYPE_I, nullptr, 0, 4, 1, VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {"mask of colour", 99, 0, rgb, 0, 2, 2, VEK_ERR_INCOMPATIBLE},
        {"mask of bytes", 99, 0, grey_uc, 1, 2, 2, VEK_ERR_INCOMPATIBLE},
        {"mask too small", 99, 0, small, 0, 2, 2, VEK_ERR_INCOMPATIBLE},
        {"weights in bit mode", 99, 0, weights, 0, 2, 2, VEK_ERR_INCOMPATIBLE},
        {"weights under all-four", 99, 0, weights, 1, 4, 2, VEK_ERR_INCOMPATIBLE},
        {"counts into one bit", 99, 0, bits, 1, 5, 2, VEK_ERR_INCOMPATIBLE},
        {"result is the source", 99, 0, bits, 0, 2, 3, VEK_ERR_INCOMPATIBLE},
        {"result is the mask", 99, 0, bits, 0, 2, 4, VEK_ERR_INCOMPATIBLE},
        {"result mask is the source", 99, 0, bits, 0, 2, 5, VEK_ERR_INCOMPATIBLE},
        {"result mask is the mask", 99, 0, bits, 0, 2, 6, VEK_ERR_INCOMPATIBLE},
        {"no result-mask holder", 99, 0, bits, 0, 2, 7, VEK_ERR_INCOMPATIBLE},
        {"one holder for both", 99, 0, bits, 0, 2, 8, VEK_ERR_INCOMPATIBLE},
        {"one record for both", 99, 0, bits, 0, 2, 9, VEK_ERR_INCOMPATIBLE},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        Vek_Image* source = r.format == 99 ? rgb : unpack(r.format, r.type, 4, 4, Bytes(64 * 8, 0));
        ASSERT_NE(source, nullptr);
        Vek_Image* result = r.holders == 0 ? nullptr : r.holders == 3 ? source : r.holders == 4 ? r.mask : mine;
        Vek_Image* result_mask = r.holders == 2 ? other : r.holders == 5 ? source : r.holders == 6 ? r.mask
                                 : r.holders == 9                   ? mine
                                                                    : nullptr;
        Vek_Image** mask_holder = r.holders == 7 ? nullptr : r.holders == 8 ? &result : &result_mask;
        Vek_Image* const result_before = result;
        Vek_Image* const mask_before = result_mask;
        vek_err_flush_trace();
        EXPECT_EQ(halve_size(source, r.mask, r.mode, r.count_threshold, &result, mask_holder, 4), 0);
        ASSERT_EQ(trace().size(), 1u);
        EXPECT_EQ(trace()[0].code, r.code);
        EXPECT_EQ(trace()[0].name, "halve_size");
        EXPECT_EQ(result, result_before);
        EXPECT_EQ(result_mask, mask_before);
        if (r.format != 99) vek_image_free(source);
    }
    // The caller's records were neither released nor reshaped.
    EXPECT_EQ(mine->format, VEK_FORMAT_GL);
    EXPECT_EQ(mine->type, VEK_TYPE_F);
    EXPECT_EQ(pack(mine), mine_bytes);
    EXPECT_EQ(rgb->height, 4u);

    vek_err_flush_trace();
    EXPECT_EQ(vek_image_halve_size(rgb, rgb), nullptr);
    ASSERT_EQ(trace().size(), 2u);
    EXPECT_EQ(trace()[0].name, "vek_image_halve_size");
    EXPECT_EQ(trace()[1].code, VEK_ERR_INCOMPATIBLE);
    Vek_Image* holder = nullptr;
    EXPECT_EQ(halve_size(nullptr, nullptr, 0, 4, &holder, nullptr, 4), 0);
    EXPECT_EQ(halve_size(rgb, nullptr, 0, 4, nullptr, nullptr, 4), 0);
    EXPECT_EQ(trace()[0].code, VEK_ERR_ILLEGAL_ARGUMENT);
    // A source without pixels is refused, not read.
    Vek_Image* bare = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 4, 4, 4, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(vek_image_halve_size(bare, nullptr), nullptr);
    vek_image_free_va(rgb, bits, weights, small, grey_uc, mine, other, bare, nullptr);
}

// The result as a failure of the result mask leaves it: formed, shaped like the source's half and zero-filled.
void expect_zeroed_half(const Vek_Image* result, const Vek_Image* source) {
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->format, source->format);
    EXPECT_EQ(result->type, source->type);
    EXPECT_EQ(result->height, source->height / 2);
    EXPECT_EQ(result->width, source->width / 2);
    const Bytes got = pack(result);
    EXPECT_EQ(got, Bytes(got.size(), 0));
}

// A failed allocation anywhere leaves the caller's records in their holders; a result formed before the
// result mask failed stays formed in its holder, anything else the call formed is released.
TEST(Halving, AllocationFailures) {
    TraceOn tracing;
    Vek_Image* source = unpack(VEK_FORMAT_RGBA, VEK_TYPE_F, 6, 6, Bytes(6 * 6 * 16, 0));
    Vek_Image* mask = unpack(VEK_FORMAT_GL, VEK_TYPE_B, 6, 6, Bytes(36, 1));
    for (int given = 0; given < 3; ++given) {
        SCOPED_TRACE("given records: " + std::to_string(given));
        bool succeeded = false;
        int results_kept = 0;
        for (int64_t failing = 1; !succeeded && failing < 40; ++failing) {
            // Given records are smaller than the results, so reshaping them must allocate too.
            Vek_Image* mine = given >= 1 ? unpack(VEK_FORMAT_GL, VEK_TYPE_UC, 1, 1, Bytes(1, 0)) : nullptr;
            Vek_Image* mine_mask = given >= 2 ? unpack(VEK_FORMAT_GL, VEK_TYPE_UC, 1, 1, Bytes(1, 0)) : nullptr;
            Vek_Image* result = mine;
            Vek_Image* result_mask = mine_mask;
            vek_detail::set_allocation_failure(failing);
            succeeded = halve_size(source, mask, 1, 2, &result, &result_mask, 2) == 1;
            vek_detail::set_allocation_failure(0);
            if (succeeded) {
                EXPECT_EQ(result_mask->type, VEK_TYPE_US);
            } else {
                EXPECT_EQ(trace().at(0).code, VEK_ERR_FAILURE);
                EXPECT_EQ(result_mask, mine_mask);
                if (result != mine) {
                    EXPECT_EQ(mine, nullptr);
                    expect_zeroed_half(result, source);
                    ++results_kept;
                }
            }
            if (result) vek_image_free(result);
            if (result_mask) vek_image_free(result_mask);
        }
        EXPECT_TRUE(succeeded);
        if (given == 0) {
            EXPECT_GT(results_kept, 0) << "no failure came after the result was formed";
        }
    }
    vek_image_free_va(source, mask, nullptr);
}

// A result mask that cannot be reshaped (the caller's block, too small and not the record's to grow): the
// result is formed and stays in its holder, a given result reshaped; the caller's mask record stays its own.
TEST(Halving, ResultMaskFailureKeepsTheResult) {
    TraceOn tracing;
    Vek_Image* source = unpack(VEK_FORMAT_RGB, VEK_TYPE_US, 4, 6, Bytes(4 * 6 * 6, 7));
    Vek_Image* mask = unpack(VEK_FORMAT_GL, VEK_TYPE_B, 4, 6, Bytes(24, 1));
    for (bool result_given : {false, true}) {
        SCOPED_TRACE(result_given ? "result given" : "result formed");
        uint32_t word = 0xA5A5A5A5u;
        Vek_Image* adopted = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 1, 1, 1, 0, &word, 1, nullptr, 0);
        ASSERT_NE(adopted, nullptr);
        Vek_Image* mine = result_given ? unpack(VEK_FORMAT_GL, VEK_TYPE_UC, 1, 1, Bytes(1, 9)) : nullptr;
        Vek_Image* result = mine;
        Vek_Image* result_mask = adopted;
        vek_err_flush_trace();
        EXPECT_EQ(halve_size(source, mask, 1, 2, &result, &result_mask, 2), 0);
        EXPECT_EQ(trace().at(0).code, VEK_ERR_FAILURE);
        EXPECT_EQ(trace().at(0).name, "halve_size");
        if (result_given) {
            EXPECT_EQ(result, mine);
        }
        expect_zeroed_half(result, source);
        EXPECT_EQ(result_mask, adopted);
        EXPECT_EQ(adopted->pix_data, static_cast<void*>(&word));
        EXPECT_EQ(word, 0xA5A5A5A5u) << "the caller's block is not written";
        vek_image_free_va(result, adopted, nullptr);
    }
    vek_image_free_va(source, mask, nullptr);
}

} // namespace
