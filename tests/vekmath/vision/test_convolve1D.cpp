// Array convolution: the worked examples, a numpy transcription of every form, layout and edge mode over
// mask sizes 1-9, counts 0-20 and strides 1-4 (bit for bit), and the refusals that write nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "python_oracle.h"
#include "support/vek_trace.h"
#include "vekmath/vision/convolve1D.h"

namespace {

using vek_test::TraceOn;
using vek_test::trace;

// A mask over its own copy of the values.
struct Mask {
    // Owned here and freed by the destructor, so the pointer the tests hand on is good only while
    // this object lives.
    Vek_Mask1D* mask;
    template <class V>
    Mask(uint32_t format, uint32_t type, uint32_t size, std::vector<V> values) {
        // The mask is formed without data and filled afterwards. The copy is not checked against
        // the layout, so the caller must give the right number of values, of the element type that
        // the type argument names: for size 3 that is 2 for symmetric (centre first, then the
        // pair), 1 for antisymmetric and 3 for general. An empty vector skips the copy, because
        // its data() may be null and memcpy does not allow that; through() uses this to fill the
        // mask itself.
        mask = vek_mask1D_form_gen(nullptr, format, type, nullptr, size);
        if (!values.empty()) std::memcpy(mask->data, values.data(), values.size() * sizeof(V));
    }
    ~Mask() { vek_mask1D_free(mask); }
};

// Calls one form with both strides 1 and returns its n outputs. The source must hold as many
// samples as the mode reads: n + 2h in mode 0, n in modes 1 and 2, n - 2h in mode 3, where h is
// size / 2. S is named at the call so that a braced list can serve as the source.
template <class S>
std::vector<S> run(int (*form)(const S*, int32_t, int32_t, int32_t, S*, int32_t, const Vek_Mask1D*, int32_t),
                   const std::vector<S>& source, int32_t mode, int32_t zero, const Vek_Mask1D* mask, int32_t n) {
    // Clamped because a negative n converted to size_t would ask for a huge vector.
    std::vector<S> out(size_t(std::max(n, 0)));
    // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and cannot
    // stand in a function that returns one.
    EXPECT_EQ(form(source.data(), 1, mode, zero, out.data(), 1, mask, n), 1);
    return out;
}

// Small cases that can be checked by hand. They fix the order of the mask values, what each edge
// mode reads beyond the ends, and how a sum is turned into the stored type.
TEST(Convolve1D, WorkedExamples) {
    // Half the centre sample plus a quarter of each neighbour. Mode 0 starts at the second sample:
    // 0.5 * 2 + 0.25 * (1 + 3) = 2. For {0, 0, 4} the last output is 2 + 0.25 * (0 + 4) = 3 in
    // mode 1, which repeats the end sample, and 2 + 0.25 * (0 + 0) = 2 in mode 2, which wraps
    // round.
    const Mask symmetric(VEK_MASK1D_SYMMETRIC, VEK_TYPE_F, 3, std::vector<float>{0.5f, 0.25f});
    using V = std::vector<float>;
    EXPECT_EQ(run<float>(vek_convolve1D_f, {1, 2, 3, 4, 5}, 0, 0, symmetric.mask, 3), (V{2, 3, 4}));
    EXPECT_EQ(run<float>(vek_convolve1D_f, {0, 0, 4}, 1, 0, symmetric.mask, 3), (V{0, 1, 3}));
    EXPECT_EQ(run<float>(vek_convolve1D_f, {0, 0, 4}, 2, 0, symmetric.mask, 3), (V{1, 1, 2}));
    // Mode 3 makes 4 outputs from 2 samples. With zero 0 the ends are repeated, so the second
    // output is 0.5 * 4 + 0.25 * (4 + 8) = 5.
    EXPECT_EQ(run<float>(vek_convolve1D_f, {4, 8}, 3, 0, symmetric.mask, 4), (V{4, 5, 7, 8}));
    // With zero 1 the samples outside count as 0, so the first output is 0.25 * 4 = 1 and the last
    // is 0.25 * 8 = 2.
    EXPECT_EQ(run<float>(vek_convolve1D_f, {4, 8}, 3, 1, symmetric.mask, 4), (V{1, 4, 5, 2}));

    // The single stored value multiplies the next sample minus the previous one: 9 - 1 = 8 in the
    // middle. Repeated ends give 4 - 1 = 3 and 9 - 4 = 5 in mode 1.
    const Mask anti(VEK_MASK1D_ANTISYMMETRIC, VEK_TYPE_F, 3, std::vector<float>{1.0f});
    EXPECT_EQ(run<float>(vek_convolve1D_f, {1, 4, 9}, 1, 0, anti.mask, 3), (V{3, 8, 5}));
    EXPECT_EQ(run<float>(vek_convolve1D_f, {1, 4, 9}, 0, 0, anti.mask, 1), (V{8}));

    // The first value weights the sample furthest ahead, so the mask is applied reversed, as in a
    // true convolution. With {1, 0, 0} each output is the sample one place after the centre, which
    // an unreversed mask would turn into the one before.
    const Mask general(VEK_MASK1D_GENERAL, VEK_TYPE_F, 3, std::vector<float>{1, 0, 0});
    EXPECT_EQ(run<float>(vek_convolve1D_f, {1, 2, 3, 4}, 0, 0, general.mask, 2), (V{3, 4}));
    EXPECT_EQ(run<float>(vek_convolve1D_f, {1, 2, 3, 4}, 1, 0, general.mask, 4), (V{2, 3, 4, 4}));
    EXPECT_EQ(run<uint32_t>(vek_convolve1D_ui, {1, 2, 3, 4}, 0, 0, general.mask, 2), (std::vector<uint32_t>{3, 4}));
    unsigned char rgb[4 * 3], rgb_out[2 * 3] = {};
    // Pixel p holds p + 1, p + 11 and p + 21, so a mix-up between channels would show in the tens
    // digit.
    for (int k = 0; k < 12; ++k) rgb[k] = static_cast<unsigned char>(k / 3 + 1 + 10 * (k % 3));
    ASSERT_EQ(vek_convolve1D_bgr_uc(rgb, 3, rgb_out, 3, general.mask, 2), 1);
    EXPECT_EQ(std::vector<int>(rgb_out, rgb_out + 6), (std::vector<int>{3, 13, 23, 4, 14, 24}));

    // Stores: low bits of T(sum + 0.5), T(sum) for the three-channel form; T is toward zero.
    const Mask one(VEK_MASK1D_SYMMETRIC, VEK_TYPE_F, 1, std::vector<float>{1.0f});
    // With a size 1 mask and a source sample of 1, the sum is the weight itself, so each row tests
    // only the store.
    struct Store {
        float weight;
        int expected;
    };
    // 254.5 + 0.5 is 255. 255.5 + 0.5 is 256, whose low 8 bits are 0, so there is no clamping at
    // 255. -1.6 + 0.5 is -1.1, which truncates to -1 and is stored as 255.
    for (const Store& s : {Store{254.5f, 255}, Store{255.5f, 0}, Store{-1.6f, 255}}) {
        // The const on the Mask covers its pointer, not the data behind it, so the weight can be
        // changed in place between calls.
        static_cast<float*>(one.mask->data)[0] = s.weight;
        EXPECT_EQ(run<unsigned char>(vek_convolve1D_uc, {1}, 0, 0, one.mask, 1)[0], s.expected) << s.weight;
    }
    // Tells the two stores apart: adding 0.5 would give 255, while plain truncation gives 254.
    static_cast<float*>(one.mask->data)[0] = 254.9f;
    const unsigned char pixel[3] = {1, 1, 1};
    unsigned char stored[3];
    ASSERT_EQ(vek_convolve1D_rgb_uc(pixel, 3, stored, 3, one.mask, 1), 1);
    EXPECT_EQ(stored[0], 254);
    // -3.7 + 0.5 is -3.2, truncated to -3, which modulo 2^32 is 4294967293.
    static_cast<float*>(one.mask->data)[0] = -3.7f;
    EXPECT_EQ(run<uint32_t>(vek_convolve1D_ui, {1}, 0, 0, one.mask, 1)[0], 4294967293u);
    // Size 1: every sample times v[0] in each mode; an antisymmetric size 1 gives 0.
    static_cast<float*>(one.mask->data)[0] = 2.0f;
    // With h = 0 all four modes read exactly n samples, so one source of three suits them all.
    for (int mode : {0, 1, 2, 3})
        EXPECT_EQ(run<float>(vek_convolve1D_f, {1, 2, 3}, mode, 0, one.mask, 3), (V{2, 4, 6}));
    // An antisymmetric mask stores no centre value, so at size 1 there is nothing to copy.
    const Mask none(VEK_MASK1D_ANTISYMMETRIC, VEK_TYPE_F, 1, std::vector<float>{});
    EXPECT_EQ(run<float>(vek_convolve1D_f, {1, 2, 3}, 2, 0, none.mask, 3), (V{0, 0, 0}));
    // Wrapping wraps modulo n: a mask wider than the array reads nothing outside it.
    const Mask wide(VEK_MASK1D_SYMMETRIC, VEK_TYPE_F, 7, std::vector<float>{1, 10, 100, 1000});
    // For the first output the samples 1 away are 2 and 2, those 2 away are 1 and 1, and those 3
    // away are 2 and 2, hence the factors 4, 2 and 4 and a total of 4241.
    EXPECT_EQ(run<float>(vek_convolve1D_f, {1, 2}, 2, 0, wide.mask, 2), (V{1 + 10 * 4 + 100 * 2 + 1000 * 4,
                                                                            2 + 10 * 2 + 100 * 4 + 1000 * 2}));
}

// Each refused call must return 0, leave exactly one trace entry with the expected code and name,
// and leave its destination as it was.
TEST(Convolve1D, RefusalsWriteNothing) {
    TraceOn tracing;
    const Mask symmetric_f(VEK_MASK1D_SYMMETRIC, VEK_TYPE_F, 3, std::vector<float>{1, 1});
    const Mask anti_f(VEK_MASK1D_ANTISYMMETRIC, VEK_TYPE_F, 3, std::vector<float>{1});
    const Mask symmetric_d(VEK_MASK1D_SYMMETRIC, VEK_TYPE_D, 3, std::vector<double>{1, 1});
    const Mask symmetric_i(VEK_MASK1D_SYMMETRIC, VEK_TYPE_I, 3, std::vector<int32_t>{1, 1});
    Mask even(VEK_MASK1D_GENERAL, VEK_TYPE_F, 3, std::vector<float>{1, 1, 1});
    // Changed after forming, so that it is the convolution that meets the even size.
    even.mask->size = 2;
    Mask bad_format(VEK_MASK1D_GENERAL, VEK_TYPE_F, 3, std::vector<float>{1, 1, 1});
    // The layouts run from 0 to 2, so 3 is the first value outside them.
    bad_format.mask->format = Vek_Mask1DFormat(3);
    const std::vector<float> source(8, 1.0f);
    // The destinations start with values different from what the calls would store, so a stray
    // write shows in the comparisons after the loop.
    std::vector<float> out(8, -7.0f);
    std::vector<double> sd(8, 1.0), outd(8, -7.0);
    std::vector<int32_t> si(8, 1), outi(8, -7);
    std::vector<uint32_t> su(8, 1), outu(8, 7);
    // One refused call with the code and the function name it must register. The lambdas capture
    // by reference, so the buffers and masks above must outlive the table.
    struct Refusal {
        const char* what;
        std::function<int()> call;
        int code;
        const char* name;
    };
    // Each row breaks one rule and keeps the others, so the code can be tied to that rule. The
    // expand row with count 2 and size 3 leaves 2 - 2 = 0 source samples and has its own code, 7
    // instead of 12.
    const Refusal refusals[] = {
        {"double mask for floats",
         [&] { return vek_convolve1D_f(source.data(), 1, 0, 0, out.data(), 1, symmetric_d.mask, 4); }, 12,
         "vek_convolve1D_f"},
        {"float mask for ints",
         [&] { return vek_convolve1D_i(si.data(), 1, 0, 0, outi.data(), 1, symmetric_f.mask, 4); }, 12,
         "vek_convolve1D_i"},
        {"even size", [&] { return vek_convolve1D_f(source.data(), 1, 0, 0, out.data(), 1, even.mask, 4); }, 12,
         "vek_convolve1D_f"},
        {"layout 3", [&] { return vek_convolve1D_f(source.data(), 1, 0, 0, out.data(), 1, bad_format.mask, 4); }, 12,
         "vek_convolve1D_f"},
        {"mode 4", [&] { return vek_convolve1D_f(source.data(), 1, 4, 0, out.data(), 1, symmetric_f.mask, 4); }, 12,
         "vek_convolve1D_f"},
        {"expand antisymmetric",
         [&] { return vek_convolve1D_f(source.data(), 1, 3, 0, out.data(), 1, anti_f.mask, 4); }, 12,
         "vek_convolve1D_f"},
        {"expand double", [&] { return vek_convolve1D_d(sd.data(), 1, 3, 0, outd.data(), 1, symmetric_d.mask, 4); }, 12,
         "vek_convolve1D_d"},
        {"expand int", [&] { return vek_convolve1D_i(si.data(), 1, 3, 0, outi.data(), 1, symmetric_i.mask, 4); }, 12,
         "vek_convolve1D_i"},
        {"repeat unsigned int",
         [&] { return vek_convolve1D_ui(su.data(), 1, 1, 0, outu.data(), 1, symmetric_f.mask, 4); }, 12,
         "vek_convolve1D_ui"},
        {"expand without a sample",
         [&] { return vek_convolve1D_f(source.data(), 1, 3, 0, out.data(), 1, symmetric_f.mask, 2); }, 7,
         "vek_convolve1D_f"},
        {"three channels, double mask",
         [&] {
             // The float buffers serve as bytes: 32 are there, while the call needs 12 to read and
             // 6 to write. Since out is the destination, the float comparison below covers this
             // call too. The name registered is that of the one-channel form.
             return vek_convolve1D_rgb_uc(reinterpret_cast<const unsigned char*>(source.data()), 3,
                                          reinterpret_cast<unsigned char*>(out.data()), 3, symmetric_d.mask, 2);
         },
         12, "vek_convolve1D_uc"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        // Emptied before each call, so that the single entry checked below can only come from this
        // row.
        vek_err_flush_trace();
        EXPECT_EQ(r.call(), 0);
        ASSERT_EQ(trace().size(), 1u);
        EXPECT_EQ(trace()[0].code, r.code);
        EXPECT_EQ(trace()[0].name, r.name);
    }
    EXPECT_EQ(out, std::vector<float>(8, -7.0f));
    EXPECT_EQ(outd, std::vector<double>(8, -7.0));
    EXPECT_EQ(outi, std::vector<int32_t>(8, -7));
    EXPECT_EQ(outu, std::vector<uint32_t>(8, 7));
    // Count 0 writes nothing and succeeds, whatever the mask's size; so does a negative count.
    for (int mode : {0, 1, 2, 3})
        EXPECT_EQ(vek_convolve1D_f(source.data(), 1, mode, 0, out.data(), 1, symmetric_f.mask, 0), 1);
    EXPECT_EQ(vek_convolve1D_f(source.data(), 1, 0, 0, out.data(), 1, symmetric_f.mask, -3), 1);
    // Checked again, since the calls with a count of 0 or less had the same destination.
    EXPECT_EQ(out, std::vector<float>(8, -7.0f));
}

// Forms: 0 f, 1 d, 2 i, 3 uc, 4 us, 5 ui, 6 three-channel uc (as the model numbers them).
struct FormCase {
    // The layout number is used directly as the mask format; 0 is symmetric.
    int form, layout, mode, zero;
    uint32_t size;
    int32_t n;
    // Doubles hold every float and every 32-bit integer exactly, so one type can carry the data of
    // all forms, to the model as well, without rounding.
    std::vector<double> values, source;
};

// Only the double and int forms take masks of their own type; the byte, short and unsigned forms
// use float weights.
uint32_t mask_type(int form) { return form == 1 ? VEK_TYPE_D : form == 2 ? VEK_TYPE_I : VEK_TYPE_F; }

// Must agree with what the library accepts, because through() expects success. Forms 5 and 6 have
// mode 0 only, and mode 3 needs a symmetric mask and form 0, 3 or 4.
bool supported(int form, int layout, int mode) {
    if (form == 5 || form == 6) return mode == 0;
    if (mode == 3) return layout == 0 && (form == 0 || form == 3 || form == 4);
    return true;
}

// Runs one case through the form with the given strides; the outputs as doubles.
template <class S>
std::vector<double> through(const FormCase& c, int32_t source_stride, int32_t destination_stride) {
    // Formed empty and then filled by element type, as the values arrive as doubles.
    Mask mask(c.layout, mask_type(c.form), c.size, std::vector<char>{});
    const uint32_t count = vek_mask1D_value_count(c.layout, c.size);
    for (uint32_t k = 0; k < count; ++k) {
        if (c.form == 1) static_cast<double*>(mask.mask->data)[k] = c.values[k];
        else if (c.form == 2) static_cast<int32_t*>(mask.mask->data)[k] = int32_t(c.values[k]);
        else static_cast<float*>(mask.mask->data)[k] = float(c.values[k]);
    }
    const int lanes = c.form == 6 ? 3 : 1;
    // The 3 spare elements keep data() usable when there are no samples. Gaps between source
    // samples are 0, and the output starts as 77 throughout so that writes between samples can be
    // seen.
    std::vector<S> source(c.source.size() * source_stride * lanes + 3),
        out(size_t(c.n) * destination_stride * lanes + 3, S(77));
    for (size_t t = 0; t < c.source.size(); ++t)
        for (int q = 0; q < lanes; ++q) source[t * source_stride * lanes + q] = S(c.source[t]);
    int ok = 0;
    // Each branch is compiled only for its own S, because the forms take different pointer types.
    // S must therefore match c.form, which the switch in the test below sees to.
    if constexpr (std::is_same_v<S, float>)
        ok = vek_convolve1D_f(source.data(), source_stride, c.mode, c.zero, out.data(), destination_stride, mask.mask,
                              c.n);
    if constexpr (std::is_same_v<S, double>)
        ok = vek_convolve1D_d(source.data(), source_stride, c.mode, c.zero, out.data(), destination_stride, mask.mask,
                              c.n);
    if constexpr (std::is_same_v<S, int32_t>)
        ok = vek_convolve1D_i(source.data(), source_stride, c.mode, c.zero, out.data(), destination_stride, mask.mask,
                              c.n);
    if constexpr (std::is_same_v<S, unsigned short>)
        ok = vek_convolve1D_us(source.data(), source_stride, c.mode, c.zero, out.data(), destination_stride, mask.mask,
                               c.n);
    if constexpr (std::is_same_v<S, uint32_t>)
        ok = vek_convolve1D_ui(source.data(), source_stride, c.mode, c.zero, out.data(), destination_stride, mask.mask,
                               c.n);
    if constexpr (std::is_same_v<S, unsigned char>) {
        // Forms 3 and 6 share unsigned char, so they are told apart at run time. The three-channel
        // strides count bytes, hence the factor 3, and that form takes neither mode nor zero.
        if (c.form == 6)
            ok = vek_convolve1D_rgb_uc(source.data(), 3 * source_stride, out.data(), 3 * destination_stride, mask.mask,
                                       c.n);
        else
            ok = vek_convolve1D_uc(source.data(), source_stride, c.mode, c.zero, out.data(), destination_stride,
                                   mask.mask, c.n);
    }
    EXPECT_EQ(ok, 1);
    std::vector<double> results;
    for (int32_t j = 0; j < c.n; ++j) {
        results.push_back(double(out[size_t(j) * destination_stride * lanes]));
        // The other lanes of a three-channel pixel carry the same values; untouched samples keep 77.
        if (c.form == 6) {
            EXPECT_EQ(out[size_t(j) * destination_stride * 3 + 2], out[size_t(j) * destination_stride * 3]);
        }
        // At stride 1 the element after a sample is the next output, so there is a gap to check
        // only for larger strides.
        if (destination_stride > 1) {
            EXPECT_EQ(out[size_t(j) * destination_stride * lanes + lanes], S(77));
        }
    }
    return results;
}

TEST(Convolve1D, MatchesTheNumpyTranscription) {
    REQUIRE_PYTHON_ORACLE();
    // The fixed seed makes the cases repeatable. The model is sent the drawn values themselves, so
    // it does not matter that normal_distribution may differ between standard libraries.
    std::mt19937 random(21);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_int_distribution<int64_t> any32(0, 0xFFFFFFFFll);
    std::vector<FormCase> cases;
    for (int form = 0; form <= 6; ++form)
        for (int layout = 0; layout <= 2; ++layout)
            for (int mode = 0; mode <= 3; ++mode)
                for (uint32_t size = 1; size <= 9; size += 2)
                    for (int32_t n = 0; n <= 20; ++n) {
                        if (!supported(form, layout, mode)) continue;
                        const int64_t h = size / 2;
                        // As size is 2h + 1, a smaller n leaves no sample to expand, and the call
                        // is refused: size 5 with n = 4 gives 4 - 4 = 0. Count 0 stays in, since
                        // it succeeds and writes nothing.
                        if (mode == 3 && n > 0 && n < int32_t(size)) continue;
                        FormCase c{form, layout, mode, int(n % 2), size, n, {}, {}};
                        // The number of source samples. For size 5 and n = 6 it is 10 in mode 0, 6
                        // in modes 1 and 2, and 2 in mode 3.
                        const int64_t m = mode == 0 ? n + 2 * h : mode == 3 ? std::max<int64_t>(0, n - 2 * h) : n;
                        // Weights are rounded to float, or cut to whole numbers for the int form,
                        // before they are kept, so the casts in through() lose nothing and the
                        // model works with the same weights.
                        for (uint32_t k = 0; k < vek_mask1D_value_count(layout, size); ++k)
                            c.values.push_back(form == 2 ? double(int64_t(normal(random) * 1000)) :
                                               double(float(normal(random))));
                        for (int64_t t = 0; t < m; ++t) {
                            double s = 0;
                            switch (form) {
                            case 0: s = double(float(normal(random) * 100)); break;
                            case 1: s = normal(random) * 100; break;
                            case 2:
                                // Every third sample spans the full 32-bit range and the others
                                // stay within about 32768 either way, so sums of both large and
                                // moderate size occur.
                                s = double(int32_t(uint32_t(any32(random)))) / (t % 3 ? 65536 : 1);
                                s = std::trunc(s);
                                break;
                            case 3: case 6: s = double(random() % 256); break;
                            case 4: s = double(random() % 65536); break;
                            default: s = double(any32(random)); break;
                            }
                            c.source.push_back(s);
                        }
                        cases.push_back(c);
                    }
    std::vector<double> input;
    for (const FormCase& c : cases) {
        const int64_t h = c.size / 2;
        // The same count as when the case was made. The model is told it in the header and must
        // find exactly that many samples after the weights.
        const int64_t m = c.mode == 0 ? c.n + 2 * h : c.mode == 3 ? std::max<int64_t>(0, c.n - 2 * h) : c.n;
        // Each case is written as seven numbers, then the weights, then the samples. The number of
        // weights is not sent, so the reader has to derive it from layout and size; a change of
        // order here needs the same change in convolve_model.py.
        for (double x : {double(c.form), double(c.layout), double(c.mode), double(c.zero), double(c.size),
                         double(c.n), double(m)})
            input.push_back(x);
        input.insert(input.end(), c.values.begin(), c.values.end());
        input.insert(input.end(), c.source.begin(), c.source.end());
    }
    const std::vector<double> model = python_oracle::run("convolve_model.py", input);
    size_t at = 0, index = 0;
    int mismatches = 0;
    for (const FormCase& c : cases) {
        // Sixteen consecutive cases go through every pair of strides: index 6 gives 3 for the
        // source and 2 for the destination. The model is not told the strides, as they must not
        // affect the results.
        const int32_t source_stride = 1 + int32_t(index % 4), destination_stride = 1 + int32_t(index / 4 % 4);
        ++index;
        std::vector<double> ours;
        switch (c.form) {
        case 0: ours = through<float>(c, source_stride, destination_stride); break;
        case 1: ours = through<double>(c, source_stride, destination_stride); break;
        case 2: ours = through<int32_t>(c, source_stride, destination_stride); break;
        case 3: case 6: ours = through<unsigned char>(c, source_stride, destination_stride); break;
        case 4: ours = through<unsigned short>(c, source_stride, destination_stride); break;
        default: ours = through<uint32_t>(c, source_stride, destination_stride); break;
        }
        for (double v : ours) {
            ASSERT_LT(at, model.size()) << "model output ends early";
            const double expected = model[at++];
            // Compares exactly, with two NaNs counted as equal. The increment is reached only on a
            // mismatch, so all are counted but only the first ten are printed.
            if (!(v == expected || (std::isnan(v) && std::isnan(expected))) && ++mismatches <= 10)
                ADD_FAILURE() << "form " << c.form << " layout " << c.layout << " mode " << c.mode << " size "
                              << c.size << " n " << c.n << ": " << v << " != " << expected;
        }
    }
    // Output left over would mean that the model and this loop disagree about the number of
    // results.
    EXPECT_EQ(at, model.size());
    EXPECT_EQ(mismatches, 0);
}

} // namespace
