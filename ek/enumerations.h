// The enumerations of the class code, each on a fixed 32-bit type so that values outside the listed range are
// stored unchanged, with the largest listed value published as the type's numeric-limits maximum.
#pragma once

#include <cstdint>
#include <limits>

#include "vekmath/common/vek_types.h"
#include "vekmath/vision/camera.h"

// None of these types lists enumerators, so code casts plain numbers, as in _EK_BOOL(1). The fixed
// underlying type makes a cast of any 32-bit value well defined. Being unscoped, they compare
// directly with integers, but an integer needs a cast to become one of them.
enum _EK_BOOL : int32_t {};
enum _EK_INTERLACE_MODE : int32_t {};
enum _EK_CLIP_MODE : int32_t {};
enum _EK_PROXY_SCALE : int32_t {};
// Unsigned, so one comparison with the largest value rejects everything out of range, including a
// -1 stored from text.
enum _EK_COLORSPACE : uint32_t {};
enum _DISTORTION_ALGORITHM : int32_t {};
enum Ek_BlendMode : int32_t {};
enum EK_FILL_ALGORITHM : int32_t {};
enum EK_ILLUMINATION_MODEL : int32_t {};
enum EK_LUMINANCE_MODEL : int32_t {};
enum EK_MATTE_SUBTYPE : int32_t {};
enum EK_REMOVESOURCE_MODE : int32_t {};
enum PIXELLATION_FILTER_TYPE : int32_t {};
enum _EK_CONTOUR_TYPE : int32_t {};
enum _EK_MOTION_INIT : int32_t {};
enum _TrackModel : int32_t {};

// (enumeration, largest listed value) for the enumerations written as signed numbers.
#define EK_SIGNED_ENUMERATIONS(X)                                                                                 \
    X(_EK_BOOL, 1)                                                                                                \
    X(_EK_INTERLACE_MODE, 12)                                                                                     \
    X(_EK_CLIP_MODE, 3)                                                                                           \
    X(_EK_PROXY_SCALE, 2)                                                                                         \
    X(_DISTORTION_ALGORITHM, 2)                                                                                   \
    X(Ek_BlendMode, 2)                                                                                            \
    X(EK_FILL_ALGORITHM, 1)                                                                                       \
    X(EK_ILLUMINATION_MODEL, 2)                                                                                   \
    X(EK_LUMINANCE_MODEL, 1)                                                                                      \
    X(EK_MATTE_SUBTYPE, 3)                                                                                        \
    X(EK_REMOVESOURCE_MODE, 2)                                                                                    \
    X(PIXELLATION_FILTER_TYPE, 2)                                                                                 \
    X(_EK_CONTOUR_TYPE, 1)                                                                                        \
    X(_EK_MOTION_INIT, 2)                                                                                         \
    X(_TrackModel, 4)

// The same for the enumerations written as unsigned numbers.
#define EK_UNSIGNED_ENUMERATIONS(X)                                                                               \
    X(Vek_CameraType, 16)                                                                                         \
    X(Vek_ImageFormat, 12)                                                                                        \
    X(Vek_Type, 16)                                                                                               \
    X(_EK_COLORSPACE, 2)

// The underlying types of these three are not set here, and the text operators copy exactly 32
// bits to and from them, so a change of size has to stop the build.
static_assert(sizeof(Vek_CameraType) == 4 && sizeof(Vek_ImageFormat) == 4 && sizeof(Vek_Type) == 4,
              "enumerations are streamed as 32-bit values");

namespace ek_detail {
// The maximum is the largest listed value, not the largest that can be stored. Vek_ImageFormat has
// maximum 12, yet a clip starts with 13 for a format still to be determined; likewise Vek_Type has
// 16 and starts with 17. Negative values can also be stored in the signed types, below the minimum
// of 0.
template <typename E, int32_t Largest> struct EnumerationLimits {
    // The general numeric_limits template says false here and returns a zero value from max().
    // Only the members below are provided; others, such as digits, do not exist for these types.
    static constexpr bool is_specialized = true;
    static constexpr E min() noexcept { return E(0); }
    static constexpr E lowest() noexcept { return E(0); }
    static constexpr E max() noexcept { return E(Largest); }
};
} // namespace ek_detail

namespace std {
// A specialisation has to be declared before anything uses numeric_limits for that type, so it
// belongs beside the enumeration.
#define EK_DECLARE_LIMITS(Enumeration, Largest)                                                                   \
    template <> class numeric_limits<Enumeration> : public ek_detail::EnumerationLimits<Enumeration, Largest> {};
// The same rows also generate the text operators, so a new enumeration needs a row in exactly one
// of the two lists.
EK_SIGNED_ENUMERATIONS(EK_DECLARE_LIMITS)
EK_UNSIGNED_ENUMERATIONS(EK_DECLARE_LIMITS)
#undef EK_DECLARE_LIMITS
} // namespace std
