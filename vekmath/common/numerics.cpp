// Scalar numerical routines. The root formulas and their evaluation order are fixed: the camera models
// select real roots by an imaginary part of exactly 0 and need identical results on every machine.
#include "vekmath/common/numerics.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"

namespace {
const char* const kModule = "common/numerics";

const double kTwoPi = 6.283185307179586;
const double kHalfSqrt3 = 0.8660254037844386;

template <typename T> T square(T x) {
    if constexpr (std::is_integral_v<T>) {
        // Wraps modulo 2^32 like the unsigned product, without signed overflow.
        return static_cast<T>(static_cast<uint32_t>(x) * static_cast<uint32_t>(x));
    } else {
        return x * x;
    }
}

// Element swaps of quickselect go through one buffer of one element.
struct ElementSwapper {
    unsigned char* base;
    uint64_t size;
    unsigned char* buffer;

    unsigned char* at(uint64_t index) const { return base + index * size; }
    void swap(uint64_t first, uint64_t second) const {
        if (first == second) return;
        std::memcpy(buffer, at(first), size);
        std::memcpy(at(first), at(second), size);
        std::memcpy(at(second), buffer, size);
    }
};
} // namespace

#define VEK_DEFINE_SQR(tag, T) \
    T vek_sqr_##tag(T x) { return square<T>(x); }
VEK_SQR_TYPES(VEK_DEFINE_SQR)
#undef VEK_DEFINE_SQR

double vek_cbrt(double x) {
    if (x > 0) return std::exp(std::log(x) / 3);
    if (x < 0) return -std::exp(std::log(-x) / 3);
    return 0;
}

namespace vek_detail {
double normal_sample_from(double mean, double standard_deviation, int (*draw)(void)) {
    double u, v, s;
    do {
        u = 2 * ((draw() & 0x7FFF) / 32768.0) - 1;
        v = 2 * ((draw() & 0x7FFF) / 32768.0) - 1;
        s = u * u + v * v;
    } while (s > 1);
    if (s == 0) {
        // log(0) / 0: the polar method has no sample for the centre point.
        vek_err_raise("vek_normal_sample", VEK_ERR_DIVISION_BY_ZERO, kModule, __LINE__);
        return std::numeric_limits<double>::quiet_NaN();
    }
    return mean + (u * std::sqrt(-2 * std::log(s) / s)) * standard_deviation;
}
} // namespace vek_detail

double vek_normal_sample(double mean, double standard_deviation) {
    return vek_detail::normal_sample_from(mean, standard_deviation, std::rand);
}

int vek_solve_quadratic(double a, double b, double c, double roots[2][2]) {
    if (a == 0) {
        if (b == 0) {
            if (c == 0) {
                vek_err_raise("vek_solve_quadratic", VEK_ERR_FAILURE, kModule, __LINE__);
                return -1;
            }
            return 0;
        }
        roots[0][0] = -c / b;
        roots[0][1] = 0;
        return 1;
    }
    if (b == 0) {
        double ratio = -c / a;
        if (ratio >= 0) {
            roots[0][0] = std::sqrt(ratio);
            roots[0][1] = 0;
            roots[1][0] = -std::sqrt(ratio);
            roots[1][1] = 0;
        } else {
            roots[0][0] = 0;
            roots[0][1] = std::sqrt(c / a);
            roots[1][0] = 0;
            roots[1][1] = -std::sqrt(c / a);
        }
        return 2;
    }
    double discriminant = b * b - 4 * a * c;
    if (discriminant > 0) {
        // Larger-magnitude root first; c / q avoids cancellation for the smaller one.
        double q = b > 0 ? -0.5 * (b + std::sqrt(discriminant)) : -0.5 * (b - std::sqrt(discriminant));
        roots[0][0] = q / a;
        roots[0][1] = 0;
        roots[1][0] = c / q;
        roots[1][1] = 0;
        return 2;
    }
    // q / a and c / q for the complex q = p + i s.
    double p = -0.5 * b;
    double s = 0.5 * std::sqrt(-discriminant);
    if (b > 0) s = -s;
    roots[0][0] = p / a;
    roots[0][1] = s / a;
    double g = p * p + s * s;
    roots[1][0] = c * p / g;
    roots[1][1] = -c * s / g;
    return 2;
}

int vek_solve_cubic(double a, double b, double c, double d, double roots[3][2]) {
    if (a == 0) {
        double quadratic[2][2];
        int found = vek_solve_quadratic(b, c, d, quadratic);
        for (int n = 0; n < found; ++n) {
            roots[n][0] = quadratic[n][0];
            roots[n][1] = quadratic[n][1];
        }
        return found;
    }
    if (a != 1) {
        b /= a;
        c /= a;
        d /= a;
    }
    double q = (b * b - 3 * c) / 9;
    double r = (2 * b * b * b - 9 * b * c + 27 * d) / 54;
    double q3 = q * q * q;
    if (q3 > r * r) {
        // Three distinct real roots: smallest, largest, middle.
        // Kept inside acos's domain so that no rounding of r or sqrt(q3) can turn a root into NaN.
        double cosine = r / std::sqrt(q3);
        double theta = std::acos(cosine > 1 ? 1.0 : (cosine < -1 ? -1.0 : cosine));
        double m = -2 * std::sqrt(q);
        roots[0][0] = m * std::cos(theta / 3) - b / 3;
        roots[0][1] = 0;
        roots[1][0] = m * std::cos((theta + kTwoPi) / 3) - b / 3;
        roots[1][1] = 0;
        roots[2][0] = m * std::cos((theta - kTwoPi) / 3) - b / 3;
        roots[2][1] = 0;
        return 3;
    }
    double big = vek_cbrt(std::fabs(r) + std::sqrt(r * r - q3));
    double big_a = r > 0 ? -big : big;
    double big_b = big_a == 0 ? 0 : q / big_a;
    roots[0][0] = big_a + big_b - b / 3;
    roots[0][1] = 0;
    roots[1][0] = -0.5 * (big_a + big_b) - b / 3;
    roots[1][1] = kHalfSqrt3 * (big_a - big_b);
    roots[2][0] = roots[1][0];
    roots[2][1] = -roots[1][1];
    return 3;
}

void* vek_kth_highest(void* array, uint64_t count, uint64_t element_size, uint32_t k, Vek_CompareFunc compare) {
    if (k >= count || count == 0 || element_size == 0 || array == nullptr || compare == nullptr) {
        vek_err_raise("vek_kth_highest", VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__);
        return nullptr;
    }
    void* buffer = vek_alloc(element_size);
    if (!buffer) {
        vek_err_raise("vek_kth_highest", VEK_ERR_NO_MEMORY, kModule, __LINE__, "",
                      static_cast<int>(element_size));
        return nullptr;
    }
    // Indices in 64 bits so that counts beyond 2^32 elements stay in range.
    ElementSwapper e{static_cast<unsigned char*>(array), element_size, static_cast<unsigned char*>(buffer)};
    auto cmp = [&](uint64_t first, uint64_t second) { return compare(e.at(first), e.at(second)); };
    uint64_t l = 0, r = count - 1;
    unsigned char* result;
    for (;;) {
        if (l == r) {
            result = e.at(l);
            break;
        }
        if (r == l + 1) {
            if (cmp(l, r) > 0) e.swap(l, r);
            result = e.at(k);
            break;
        }
        // Median of three: l <= m <= r afterwards, so l and r bound the partition scans.
        uint64_t m = l + (r - l) / 2;
        if (cmp(l, r) >= 0) e.swap(l, r);
        if (cmp(r, m) < 0) {
            e.swap(r, m);
        } else if (cmp(l, m) > 0) {
            e.swap(l, m);
        }
        uint64_t p = l + 1;
        if (m != p) e.swap(p, m);
        uint64_t i = p, j = r;
        for (;;) {
            do ++i; while (cmp(i, p) < 0);
            do --j; while (cmp(j, p) > 0);
            if (i > j) break;
            e.swap(i, j);
        }
        if (j != p) e.swap(p, j);
        if (j == k) {
            result = e.at(k);
            break;
        }
        if (j > k) {
            r = j - 1;
        } else {
            l = i == j + 2 ? i - 1 : i;
        }
    }
    vek_release(buffer);
    return result;
}
