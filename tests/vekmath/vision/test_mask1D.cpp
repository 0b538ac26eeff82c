// One-dimensional masks: stored counts per layout, adopted and owned blocks, copies that fit or grow, the
// refused sizes, the Gaussian's worked values and OpenCV's Gaussian kernel.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

#include "support/vek_trace.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/vision/mask1D.h"

namespace {

using vek_test::TraceOn;
using vek_test::trace;

TEST(Mask1D, FormsCopiesAndFrees) {
    struct Case {
        uint32_t format, size, count;
    };
    for (const Case& c : {Case{VEK_MASK1D_SYMMETRIC, 1, 1}, Case{VEK_MASK1D_ANTISYMMETRIC, 1, 0},
                          Case{VEK_MASK1D_GENERAL, 5, 5}, Case{VEK_MASK1D_ANTISYMMETRIC, 7, 3},
                          Case{VEK_MASK1D_GENERAL, 7, 7}, Case{VEK_MASK1D_SYMMETRIC, 9, 5}}) {
        for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_I, VEK_TYPE_F, VEK_TYPE_D}) {
            SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.size) + "/" + std::to_string(type));
            Vek_Mask1D* mask = vek_mask1D_form_gen(nullptr, c.format, type, nullptr, c.size);
            ASSERT_NE(mask, nullptr);
            EXPECT_EQ(mask->allocated, c.count);
            EXPECT_EQ(mask->data_owned, 1u);
            EXPECT_EQ(mask->record_owned, 1u);
            auto* bytes = static_cast<unsigned char*>(mask->data);
            const size_t element = type == VEK_TYPE_UC ? 1 : type == VEK_TYPE_US ? 2 : type == VEK_TYPE_D ? 8 : 4;
            for (size_t k = 0; k < c.count * element; ++k) bytes[k] = static_cast<unsigned char>(k + 1);
            // Into a given record over an owned block of the right size: values, layout and size.
            Vek_Mask1D held{};
            ASSERT_EQ(vek_mask1D_form_gen(&held, VEK_MASK1D_GENERAL, type, nullptr, 9), &held);
            EXPECT_EQ(held.record_owned, 0u);
            ASSERT_EQ(vek_mask1D_copy_q(mask, &held), 1);
            EXPECT_EQ(held.format, c.format);
            EXPECT_EQ(held.size, c.size);
            EXPECT_EQ(std::memcmp(held.data, mask->data, c.count * element), 0);
            EXPECT_EQ(vek_mask1D_free(&held), 1);
            EXPECT_EQ(vek_mask1D_free(mask), 1);
        }
    }
}

TEST(Mask1D, AdoptedBlocksStayTheCallers) {
    TraceOn tracing;
    float values[3] = {0.5f, 0.25f, 0.125f};
    Vek_Mask1D* adopted = vek_mask1D_form_gen(nullptr, VEK_MASK1D_SYMMETRIC, VEK_TYPE_F, values, 3);
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(adopted->data_owned, 0u);
    EXPECT_EQ(adopted->allocated, 2u);
    Vek_Mask1D* wide = vek_mask1D_form_gen(nullptr, VEK_MASK1D_SYMMETRIC, VEK_TYPE_F, nullptr, 5);
    float* wide_values = static_cast<float*>(wide->data);
    wide_values[0] = 1, wide_values[1] = 2, wide_values[2] = 3;
    // An adopted block without room, or of another type, is refused with nothing written.
    vek_err_flush_trace();
    EXPECT_EQ(vek_mask1D_copy_q(wide, adopted), 0);
    EXPECT_EQ(trace().at(0).code, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(values[0], 0.5f);
    EXPECT_EQ(adopted->size, 3u);
    double doubles[2] = {1, 2};
    Vek_Mask1D* adopted_d = vek_mask1D_form_gen(nullptr, VEK_MASK1D_SYMMETRIC, VEK_TYPE_D, doubles, 3);
    EXPECT_EQ(vek_mask1D_copy_q(adopted, adopted_d), 0);
    EXPECT_EQ(doubles[0], 1.0);
    // An owned block grows, and takes the source's type.
    Vek_Mask1D* small = vek_mask1D_form_gen(nullptr, VEK_MASK1D_SYMMETRIC, VEK_TYPE_D, nullptr, 1);
    ASSERT_EQ(vek_mask1D_copy_q(wide, small), 1);
    EXPECT_EQ(small->type, VEK_TYPE_F);
    EXPECT_EQ(small->size, 5u);
    EXPECT_EQ(static_cast<float*>(small->data)[2], 3.0f);
    EXPECT_EQ(vek_mask1D_free(adopted), 1);
    EXPECT_EQ(values[2], 0.125f); // the caller's block survives
    // A corrupted type refuses to release anything.
    small->type = VEK_TYPE_S;
    vek_err_flush_trace();
    EXPECT_EQ(vek_mask1D_free(small), 0);
    EXPECT_EQ(trace().at(0).message, "convolution mask type");
    small->type = VEK_TYPE_F;
    vek_mask1D_free(small);
    vek_mask1D_free(adopted_d);
    vek_mask1D_free(wide);
}

TEST(Mask1D, Refusals) {
    TraceOn tracing;
    struct Refusal {
        uint32_t format, type, size;
        int code;
    };
    for (const Refusal& r : {Refusal{VEK_MASK1D_SYMMETRIC, VEK_TYPE_S, 3, VEK_ERR_ILLEGAL_TYPE},
                             Refusal{3, VEK_TYPE_F, 3, VEK_ERR_ILLEGAL_TYPE},
                             Refusal{VEK_MASK1D_GENERAL, VEK_TYPE_F, 4, VEK_ERR_ILLEGAL_ARGUMENT},
                             Refusal{VEK_MASK1D_GENERAL, VEK_TYPE_F, 0, VEK_ERR_ILLEGAL_ARGUMENT},
                             Refusal{VEK_MASK1D_GENERAL, VEK_TYPE_D, 0xFFFFFFFFu, VEK_ERR_ILLEGAL_ARGUMENT}}) {
        vek_err_flush_trace();
        Vek_Mask1D record{};
        record.size = 77;
        EXPECT_EQ(vek_mask1D_form_gen(&record, r.format, r.type, nullptr, r.size), nullptr);
        EXPECT_EQ(trace().at(0).code, r.code);
        EXPECT_EQ(record.size, 77u); // a refused forming leaves the record alone
    }
    for (int32_t size : {0, 2, -1, -3}) {
        vek_err_flush_trace();
        EXPECT_EQ(vek_gauss_mask_new(VEK_TYPE_F, 1.0, size, 1.0, nullptr), nullptr) << size;
        EXPECT_EQ(trace().at(0).code, VEK_ERR_ILLEGAL_ARGUMENT);
    }
    Vek_Mask1D bad{};
    bad.format = Vek_Mask1DFormat(5);
    bad.type = VEK_TYPE_F;
    Vek_Mask1D* target = vek_mask1D_form_gen(nullptr, VEK_MASK1D_GENERAL, VEK_TYPE_F, nullptr, 3);
    vek_err_flush_trace();
    EXPECT_EQ(vek_mask1D_copy_q(&bad, target), 0);
    EXPECT_EQ(trace().at(0).message, "convolution mask format");
    bad.format = VEK_MASK1D_GENERAL;
    bad.type = VEK_TYPE_UI;
    EXPECT_EQ(vek_mask1D_copy_q(&bad, target), 0);
    EXPECT_EQ(trace().at(0).message, "convolution mask");
    vek_mask1D_free(target);

    // Failed allocations: nothing left behind, 5 registered, the Gaussian passes it up.
    for (int64_t failing = 1; failing <= 2; ++failing) {
        vek_detail::set_allocation_failure(failing);
        EXPECT_EQ(vek_gauss_mask_new(VEK_TYPE_D, 1.0, 5, 1.0, nullptr), nullptr);
        vek_detail::set_allocation_failure(0);
        EXPECT_EQ(trace().at(0).code, VEK_ERR_FAILURE);
        EXPECT_EQ(trace().at(1).code, VEK_ERR_NO_MEMORY);
    }
}

TEST(Mask1D, Gaussian) {
    Vek_Mask1D* f = vek_gauss_mask_new(VEK_TYPE_F, 1.0, 5, 1.0, nullptr);
    ASSERT_NE(f, nullptr);
    const float* v = static_cast<float*>(f->data);
    EXPECT_NEAR(v[0], 0.4026, 5e-5);
    EXPECT_NEAR(v[1], 0.2442, 5e-5);
    EXPECT_NEAR(v[2], 0.0545, 5e-5);
    EXPECT_NEAR(v[0] + 2 * v[1] + 2 * v[2], 1.0f, 2e-7);
    vek_mask1D_free(f);

    // Size 1 is the scale; sigma 0 keeps only the centre; a negative sigma is its absolute value.
    for (uint32_t type : {VEK_TYPE_F, VEK_TYPE_D, VEK_TYPE_I}) {
        Vek_Mask1D* one = vek_gauss_mask_new(type, 2.0, 1, 3.0, nullptr);
        Vek_Mask1D* sharp = vek_gauss_mask_new(type, 0.0, 5, 3.0, nullptr);
        Vek_Mask1D* minus = vek_gauss_mask_new(type, -1.5, 7, 3.0, nullptr);
        Vek_Mask1D* plus = vek_gauss_mask_new(type, 1.5, 7, 3.0, nullptr);
        auto at = [type](const Vek_Mask1D* m, int k) {
            return type == VEK_TYPE_F ? double(static_cast<float*>(m->data)[k])
                   : type == VEK_TYPE_D ? static_cast<double*>(m->data)[k]
                                        : double(static_cast<int32_t*>(m->data)[k]);
        };
        EXPECT_EQ(at(one, 0), 3.0);
        EXPECT_EQ(at(sharp, 0), 3.0);
        EXPECT_EQ(at(sharp, 1), 0.0);
        EXPECT_EQ(at(sharp, 2), 0.0);
        EXPECT_EQ(std::memcmp(minus->data, plus->data, 4 * (type == VEK_TYPE_D ? 8 : 4)), 0);
        for (auto* m : {one, sharp, minus, plus}) vek_mask1D_free(m);
    }
    // Integer weights keep their low bits: 256 in unsigned char is 0.
    Vek_Mask1D* uc = vek_gauss_mask_new(VEK_TYPE_UC, 0.0, 3, 256.0, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(uc->data)[0], 0);
    vek_mask1D_free(uc);
    Vek_Mask1D* us = vek_gauss_mask_new(VEK_TYPE_US, 1.0, 5, 1000.0, nullptr);
    const auto* w = static_cast<unsigned short*>(us->data);
    EXPECT_EQ(w[0], 403);
    EXPECT_EQ(w[1], 244);
    EXPECT_EQ(w[2], 54);
    vek_mask1D_free(us);

    // OpenCV's Gaussian kernel of the same size and sigma: within 4 ulp, times the size of the exponent in the
    // tails, since OpenCV rounds the exponent -0.5 / sigma^2 * x^2 in another order and the exponential carries
    // that rounding over as a relative error of about |exponent| ulp.
    for (int size : {3, 5, 9, 13, 21}) {
        for (double sigma : {0.7, 1.0, 2.5}) {
            Vek_Mask1D* d = vek_gauss_mask_new(VEK_TYPE_D, sigma, size, 1.0, nullptr);
            const cv::Mat kernel = cv::getGaussianKernel(size, sigma, CV_64F);
            const double* values = static_cast<double*>(d->data);
            for (int k = 0; k <= size / 2; ++k) {
                const double expected = kernel.at<double>(size / 2 + k);
                const double exponent = 0.5 * k * k / (sigma * sigma);
                const double ulp = std::nextafter(expected, 2.0) - expected;
                EXPECT_NEAR(values[k], expected, 4 * ulp * (1 + exponent))
                    << size << " " << sigma << " " << k;
            }
            vek_mask1D_free(d);
        }
    }
}

} // namespace
