// Tests of single-pixel conversion: which (format, type) pairs succeed, the codes and names of every
// failure, untouched destinations, conversion in place, channel placement and the worked examples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pixel_test_support.h"
#include "vekmath/image/pixel_convert.h"
#include "vekmath/image/pixel_rules.h"

namespace {

using pixel_test::element_size;
using pixel_test::Expected;
using pixel_test::expect_trace;
using pixel_test::pixel_value;
using vek_test::TraceOn;
using vek_test::trace;

// Indexed by format code, so the order must match the VEK_FORMAT values. It stops at vfield2D
// because names are built from it solely for pairs found in routines(), whose codes run from 0 to
// 6.
const char* const kFormatTags[] = {"gl", "gla", "rgb", "rgba", "bgr", "bgra", "vfield2D"};

// Type tags as the conversion tables name them.
std::map<std::string, uint32_t> type_codes() {
    // The tags are the vocabulary of the pair strings and of Routine::sources. A tag missing here
    // makes codes.at() in pairs_of() throw, so a misspelt table entry stops the test instead of
    // silently dropping a pair.
    return {{"uc", VEK_TYPE_UC}, {"s", VEK_TYPE_S}, {"us", VEK_TYPE_US}, {"i", VEK_TYPE_I}, {"ui", VEK_TYPE_UI},
            {"f", VEK_TYPE_F},   {"d", VEK_TYPE_D}, {"b", VEK_TYPE_B}};
}

// Accepted (source type, destination type) pairs of each set, as "source:destinations" groups.
std::set<std::pair<uint32_t, uint32_t>> pairs_of(const std::string& groups) {
    // Splits first on ';' into groups, then each group on ':' and ','. For instance "i:f,d;ui:uc"
    // yields (i, f), (i, d) and (ui, uc). The strings must hold no spaces, since tags are looked
    // up exactly as cut out.
    const auto codes = type_codes();
    std::set<std::pair<uint32_t, uint32_t>> pairs;
    size_t at = 0;
    while (at < groups.size()) {
        // The last group has no ';' after it, so a failed search means that the group runs to the
        // end of the string. The inner loop treats its last destination the same way.
        size_t end = groups.find(';', at);
        if (end == std::string::npos) end = groups.size();
        const std::string group = groups.substr(at, end - at);
        const size_t colon = group.find(':');
        const uint32_t src = codes.at(group.substr(0, colon));
        size_t p = colon + 1;
        while (p < group.size()) {
            size_t q = group.find(',', p);
            if (q == std::string::npos) q = group.size();
            pairs.insert({src, codes.at(group.substr(p, q - p))});
            p = q + 1;
        }
        // Steps over the ';'. After the last group this gives size + 1, which ends the loop just
        // as size would.
        at = end + 1;
    }
    // Being a set, the result would merge a pair listed twice. The count field of Routine is
    // written by hand, so such a slip shows up as a mismatch at the end of the sweep.
    return pairs;
}

// Five types into five types, equal types included, 5 x 5 = 25. Equal types belong here because
// the set serves routines between two different formats, where uc into uc is still real work.
const std::string kA25 = "uc:uc,us,ui,f,d;us:uc,us,ui,f,d;ui:uc,us,ui,f,d;f:uc,us,ui,f,d;d:uc,us,ui,f,d";
// The same five types without the equal pairs, 5 x 4 = 20. It serves a format converted into
// itself, where equal types count as a plain copy and not as a success of the routine.
const std::string kA20 = "uc:us,ui,f,d;us:uc,ui,f,d;ui:uc,us,f,d;f:uc,us,ui,d;d:uc,us,ui,f";
// Adds i as a source for f and d, 20 + 2 = 22. Nothing converts into i here.
const std::string kC22 = kA20 + ";i:f,d";
// By source the groups hold 5 + 5 + 3 + 5 + 6 + 6 + 5 = 35 pairs. i is reached from f and d alone,
// and s does not appear at all.
const std::string kG35 = "uc:us,ui,f,d,b;us:uc,ui,f,d,b;i:f,d,b;ui:uc,us,f,d,b;f:uc,us,i,ui,d,b;"
                         "d:uc,us,i,ui,f,b;b:uc,us,ui,f,d";
const std::string kFF = "f:f";
// Four signed or floating-point types into the three others, 4 x 3 = 12.
const std::string kV12 = "s:i,f,d;i:s,f,d;f:s,i,d;d:s,i,f";

// What one routine is expected to accept. The source types are kept apart from the pairs because
// the two checks fail with different codes, and the source check comes first.
struct Routine {
    std::string pairs;      // accepted type pairs
    std::string sources;    // types that pass the source check (others: 39); "*" all (every failure 38)
    size_t count;           // number of accepted pairs
};

// The 31 routines by (source format, destination format).
std::map<std::pair<uint32_t, uint32_t>, Routine> routines() {
    // c22 shows why sources cannot be replaced by the pairs alone: i passes the source check but
    // reaches just f and d, so i into uc is refused with 38. Under a25 the type i is not a source,
    // so the same request gives 39.
    const Routine a25{kA25, "uc,us,ui,f,d", 25}, a20{kA20, "uc,us,ui,f,d", 20}, c22{kC22, "uc,us,i,ui,f,d", 22},
        g35{kG35, "uc,us,i,ui,f,d,b", 35}, ff{kFF, "*", 1}, v12{kV12, "s,i,f,d", 12};
    // Short names for format codes 0 to 6. The order must equal that of the VEK_FORMAT values,
    // because the sweep looks the table up with raw codes.
    enum { GL, GLA, RGB, RGBA, BGR, BGRA, VF };
    // There is no routine between the rgb and bgr orders in either direction, and the vector field
    // is reached from rgb and bgr but not from their alpha variants. Such gaps are expected to
    // fail in the dispatcher, before a routine is named.
    return {{{GL, GL}, g35},     {{GL, GLA}, a25},    {{GL, RGB}, a25},     {{GL, RGBA}, a25},   {{GL, BGR}, a25},
            {{GL, BGRA}, a25},   {{GLA, GL}, a25},    {{GLA, GLA}, a20},    {{GLA, RGB}, a25},   {{GLA, RGBA}, a25},
            {{GLA, BGR}, a25},   {{GLA, BGRA}, a25},  {{RGB, GL}, a25},     {{RGB, GLA}, a25},   {{RGB, RGB}, c22},
            {{RGB, RGBA}, a25},  {{RGB, VF}, ff},     {{RGBA, GL}, a25},    {{RGBA, GLA}, a25},  {{RGBA, RGB}, a25},
            {{RGBA, RGBA}, c22}, {{BGR, GL}, a25},    {{BGR, GLA}, a25},    {{BGR, BGR}, c22},   {{BGR, BGRA}, a25},
            {{BGR, VF}, ff},     {{BGRA, GL}, a25},   {{BGRA, GLA}, a25},   {{BGRA, BGR}, a25},  {{BGRA, BGRA}, c22},
            {{VF, VF}, v12}};
}

// A source value that every accepted pair can take: small non-zero channels of the type.
Vek_Pixel sample_source(uint32_t format, uint32_t type) {
    // The values depend on type alone. The format may therefore be one that no routine handles,
    // which the sweep and the plain-copy test both rely on.
    Vek_Pixel p = pixel_value(format, type, 0);
    for (int k = 0; k < 4; ++k) {
        switch (type) {
        case VEK_TYPE_UC: p.value.uc[k] = uint8_t(40 + 50 * k); break;
        case VEK_TYPE_S: p.value.s[k] = int16_t(-3000 + 2500 * k); break;
        case VEK_TYPE_US: p.value.us[k] = uint16_t(9000 + 12000 * k); break;
        // Gives -900000000, -400000000, 100000000 and 600000000. The product reaches at most
        // 1500000000, so the int arithmetic does not overflow.
        case VEK_TYPE_I: p.value.i[k] = -900000000 + 500000000 * k; break;
        // The largest channel is 300000000 + 2700000000 = 3000000000, which still fits in 32
        // unsigned bits.
        case VEK_TYPE_UI: p.value.ui[k] = 300000000u + 900000000u * uint32_t(k); break;
        case VEK_TYPE_F: p.value.f[k] = 0.125f + 0.25f * float(k); break;
        case VEK_TYPE_D: p.value.d[k] = 0.2 + 0.2 * k; break;
        // A bit pixel has a single value held in a 32-bit word, so all four passes write the same
        // element.
        case VEK_TYPE_B: p.value.ui[0] = 1; break;
        // Types without a routine, and the code one past the last type, still get a recognisable
        // non-zero pattern, so that a plain copy of such a pixel can be checked.
        default: p.value.ui[k] = 0x01020304u * uint32_t(k + 1); break;
        }
    }
    return p;
}

// Returns 0 for formats after vfield2D. The sweep does not depend on it there, since its only
// successes with those formats are plain copies, compared over the whole value.
size_t channel_count(uint32_t format) {
    static const size_t counts[] = {1, 2, 3, 4, 3, 4, 2};
    return format < 7 ? counts[format] : 0;
}


// Every source format and type against every destination format and type, one past each range included:
// exactly the supported pairs succeed, each failure carries its code and names, and a failed call leaves the
// destination's bytes as they were; a success in place equals the same conversion into another record.
TEST(PixelConvert, EveryFormatAndTypePair) {
    TraceOn on;
    const auto table = routines();
    const auto codes = type_codes();
    // Counts successes that went through a routine, by format pair. Plain copies take an earlier
    // branch and are left out, which is why the sets for equal formats hold no equal types.
    std::map<std::pair<uint32_t, uint32_t>, size_t> successes;
    for (uint32_t sf = 0; sf <= VEK_FORMAT_COUNT; ++sf)
        for (uint32_t st = 0; st <= VEK_TYPE_COUNT; ++st)
            for (uint32_t df = 0; df <= VEK_FORMAT_COUNT; ++df)
                for (uint32_t dt = 0; dt <= VEK_TYPE_COUNT; ++dt) {
                    SCOPED_TRACE(testing::Message() << "format " << sf << " type " << st << " into format " << df
                                                    << " type " << dt);
                    const Vek_Pixel source = sample_source(sf, st);
                    int expected_code = 0;
                    std::string routine_name;
                    // The branches follow the order of precedence expected from the dispatcher.
                    // Equality comes first, so even a format without routines, or a code past the
                    // range, converts into itself.
                    if (sf == df && st == dt) {
                        expected_code = 0;
                    } else if (sf > VEK_FORMAT_VFIELD2D) {
                        // A source format without any routine is a format error, while a known
                        // source paired with an unsupported destination format is a type error. So
                        // vfield3D into vfield2D gives the former and rgb into bgr the latter.
                        expected_code = VEK_ERR_ILLEGAL_IMAGE_FORMAT;
                    } else if (!table.count({sf, df})) {
                        expected_code = VEK_ERR_ILLEGAL_IMAGE_TYPE;
                    } else {
                        const Routine& r = table.at({sf, df});
                        // From here on a refusal is expected from the routine and not from the
                        // dispatcher. The name stays empty in the branches above, and the trace
                        // check below uses that to tell the two cases apart.
                        routine_name = std::string("convert_pixel_") + kFormatTags[sf] + "_" + kFormatTags[df];
                        bool source_ok = r.sources == "*";
                        // Commas are put around both the list and the tag so that whole tags
                        // match. Without them the tag i would be found inside ui, and s inside us.
                        for (const auto& [tag, code] : codes)
                            if (code == st && ("," + r.sources + ",").find("," + tag + ",") != std::string::npos)
                                source_ok = true;
                        // An unsuitable source type hides an unsuitable destination type. For
                        // example s into uc within gl fails the source check, whereas us into i
                        // passes it and then fails on the pair.
                        if (!source_ok) expected_code = VEK_ERR_ILLEGAL_IMAGE_FORMAT;
                        else if (!pairs_of(r.pairs).count({st, dt})) expected_code = VEK_ERR_ILLEGAL_IMAGE_TYPE;
                        else ++successes[{sf, df}];
                    }

                    // With an error slot: the code, no registration, destination untouched.
                    Vek_Pixel destination = pixel_value(df, dt, 0xA5);
                    // Taken before the call so that a partial write, including a format or type
                    // set too early, is caught by the byte comparison after a failure.
                    const Vek_Pixel before = destination;
                    // A value that no outcome here produces. On success it must still be there,
                    // which shows that the slot is written on failure alone and is not cleared to
                    // 0.
                    int code = -7;
                    // Removes entries left by the previous combination, since the count below must
                    // belong to this call alone.
                    vek_err_flush_trace();
                    const int done = vek_image_convert_pixel(&source, df, dt, &destination, &code);
                    ASSERT_EQ(done, expected_code == 0 ? 1 : 0);
                    if (expected_code) {
                        ASSERT_EQ(code, expected_code);
                        ASSERT_EQ(vek_test::trace_count(), 0);
                        ASSERT_EQ(std::memcmp(&destination, &before, sizeof before), 0);
                    } else {
                        ASSERT_EQ(code, -7);
                        ASSERT_EQ(destination.format, df);
                        ASSERT_EQ(destination.type, dt);
                        // In place gives the same channels.
                        Vek_Pixel in_place = source;
                        // Source and destination are the same record, so a routine has to read its
                        // channels before it overwrites them.
                        ASSERT_EQ(vek_image_convert_pixel(&in_place, df, dt, &in_place, nullptr), 1);
                        ASSERT_EQ(in_place.format, df);
                        ASSERT_EQ(in_place.type, dt);
                        // A plain copy carries the whole value. A routine writes just its own
                        // channels, and the bytes behind them differ between the two records, so
                        // the comparison must stop there. For gl into rgba of type f that is 4 x 4
                        // = 16 bytes.
                        const size_t bytes = sf == df && st == dt ? sizeof source.value
                                                                  : channel_count(df) * element_size(dt);
                        ASSERT_EQ(std::memcmp(&in_place.value, &destination.value, bytes), 0);
                        // The rest of the body is about failures reported without a slot, so a
                        // success ends here.
                        continue;
                    }

                    // Without a slot: the trace names who refused, and the destination is still untouched.
                    vek_err_flush_trace();
                    // Uses the same destination again. It still equals the snapshot, because the
                    // failed call before was required to leave it alone.
                    ASSERT_EQ(vek_image_convert_pixel(&source, df, dt, &destination, nullptr), 0);
                    ASSERT_EQ(std::memcmp(&destination, &before, sizeof before), 0);
                    const auto entries = trace();
                    // A refusal by the dispatcher itself leaves one entry with the specific code.
                    // A refusal by a routine leaves two, newest first: a general failure under the
                    // dispatcher's name, then the routine's own entry with the specific code.
                    if (routine_name.empty()) {
                        ASSERT_EQ(entries.size(), 1u);
                        EXPECT_EQ(entries[0].name, "vek_image_convert_pixel");
                        EXPECT_EQ(entries[0].code, expected_code);
                    } else {
                        ASSERT_EQ(entries.size(), 2u);
                        EXPECT_EQ(entries[0].name, "vek_image_convert_pixel");
                        EXPECT_EQ(entries[0].code, VEK_ERR_FAILURE);
                        EXPECT_EQ(entries[1].name, routine_name);
                        EXPECT_EQ(entries[1].code, expected_code);
                    }
                    for (const auto& e : entries) {
                        EXPECT_EQ(e.file, "image\\pixel");
                        EXPECT_EQ(e.message, "");
                        EXPECT_EQ(e.number, 0);
                    }
                }
    // Each routine accepts exactly as many pairs as its set has.
    for (const auto& [key, r] : table) EXPECT_EQ(successes[key], r.count) << key.first << " -> " << key.second;
}

// Builds a pixel from channel values in storage order, so for bgr the first value is blue. T must
// be the element type that belongs to the type code, for example uint8_t with VEK_TYPE_UC. Nothing
// checks this, nor that the list fits into the value.
template <class T>
Vek_Pixel pixel(uint32_t format, uint32_t type, std::initializer_list<T> values) {
    Vek_Pixel p = pixel_value(format, type, 0x5A);
    T* at = reinterpret_cast<T*>(&p.value);
    for (T v : values) *at++ = v;
    return p;
}

// Reads as many channels as the pixel's own format has, so after a conversion the destination
// format decides the length of the result. T must again match the type code.
template <class T>
std::vector<T> channels_of(const Vek_Pixel& p) {
    std::vector<T> out(channel_count(p.format));
    std::memcpy(out.data(), &p.value, out.size() * sizeof(T));
    return out;
}

// Converts and returns the channels; fails the test when the conversion fails.
template <class T, class S>
std::vector<T> convert(uint32_t sf, uint32_t st, std::initializer_list<S> values, uint32_t df, uint32_t dt) {
    // T is the destination element and S the source element, and both must agree with dt and st.
    // The check inside is EXPECT and not ASSERT because ASSERT needs a function returning void.
    // After a failure the unconverted channels are returned, and the caller's comparison will
    // usually fail too.
    const Vek_Pixel source = pixel<S>(sf, st, values);
    Vek_Pixel destination = pixel_value(df, dt, 0);
    int code = 0;
    EXPECT_EQ(vek_image_convert_pixel(&source, df, dt, &destination, &code), 1) << "code " << code;
    return channels_of<T>(destination);
}

using F = std::vector<float>;
using D = std::vector<double>;
using UC = std::vector<uint8_t>;
using US = std::vector<uint16_t>;
using UI = std::vector<uint32_t>;
using I = std::vector<int32_t>;
using S = std::vector<int16_t>;
// Expected results of uc into f are taken from this table, so the comparison is exact and does not
// depend on how a division would round here.
const float* const kTable = vek_uc_to_float_table;

TEST(PixelConvert, GreyLevelFromColour) {
    // The luminance weights are 79, 156 and 21 out of 256. For uc sources the weighted sum is used
    // directly as a 16-bit value, so white gives 255 x 256 = 65280 and not 65535, and f and d come
    // out slightly below 1.
    const float white_f = 65280.0f / 65535.0f;
    EXPECT_EQ(white_f, 0.99610895f);
    // The extra parentheses around convert are needed, because the preprocessor would otherwise
    // split the macro's arguments at the comma between the template arguments.
    EXPECT_EQ((convert<float, uint8_t>(VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 255, 255}, VEK_FORMAT_GL, VEK_TYPE_F)),
              F({white_f}));
    EXPECT_EQ((convert<double, uint8_t>(VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 255, 255}, VEK_FORMAT_GL, VEK_TYPE_D)),
              D({0.9961089494163424}));
    // The 16-bit sum is moved up by 16 bits, 65280 x 65536 = 4278190080. This differs from 16-bit
    // sources, which are multiplied by 65537.
    EXPECT_EQ((convert<uint32_t, uint8_t>(VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 255, 255}, VEK_FORMAT_GL, VEK_TYPE_UI)),
              UI({4278190080u}));
    // Grey comes from the weighted sum and is not full scale, whereas the alpha created for a
    // source without one is exactly opaque.
    EXPECT_EQ((convert<uint16_t, uint8_t>(VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 255, 255}, VEK_FORMAT_GLA, VEK_TYPE_US)),
              US({65280, 65535}));
    // 79 x 10 + 156 x 20 + 21 x 30 = 4540, then divided by 65535. Alpha takes no part in the sum
    // and is converted by itself.
    EXPECT_EQ((convert<float, uint8_t>(VEK_FORMAT_RGBA, VEK_TYPE_UC, {10, 20, 30, 40}, VEK_FORMAT_GLA, VEK_TYPE_F)),
              F({4540.0f / 65535.0f, kTable[40]}));
    EXPECT_EQ((convert<float, uint8_t>(VEK_FORMAT_RGBA, VEK_TYPE_UC, {10, 20, 30, 40}, VEK_FORMAT_GLA, VEK_TYPE_F))[0],
              0.06927596f);
    EXPECT_EQ((convert<uint8_t, uint16_t>(VEK_FORMAT_RGBA, VEK_TYPE_US, {65535, 65535, 65535, 65535}, VEK_FORMAT_GL,
                                          VEK_TYPE_UC)),
              UC({255}));
    EXPECT_EQ((convert<uint8_t, uint16_t>(VEK_FORMAT_RGBA, VEK_TYPE_US, {65535, 65535, 65535, 65535}, VEK_FORMAT_GLA,
                                          VEK_TYPE_UC)),
              UC({255, 255}));
    // 16-bit sources keep the rounded 16-bit luminance L: into ui L x 65537, into f L / 65535.
    EXPECT_EQ((convert<uint32_t, uint16_t>(VEK_FORMAT_RGB, VEK_TYPE_US, {257, 0, 0}, VEK_FORMAT_GL, VEK_TYPE_UI)),
              UI({79u * 65537u}));
    // With bgra the red channel is the third one. 257 x 79 / 256 is about 79.3 and is kept as 79
    // before the division, and alpha 9 is scaled separately.
    EXPECT_EQ((convert<float, uint16_t>(VEK_FORMAT_BGRA, VEK_TYPE_US, {0, 0, 257, 9}, VEK_FORMAT_GLA, VEK_TYPE_F)),
              F({79.0f / 65535.0f, 9.0f / 65535.0f}));
    // 2147483648 x 79 / 256 = 662700032 exactly, which would show a loss of precision in the
    // 32-bit path.
    EXPECT_EQ((convert<uint32_t, uint32_t>(VEK_FORMAT_RGB, VEK_TYPE_UI, {2147483648u, 0, 0}, VEK_FORMAT_GL,
                                           VEK_TYPE_UI)),
              UI({662700032u}));
    // The weights add up to 256 / 256, so white must stay exactly at the maximum. The full
    // weighted sum would be 256 times this value and would not fit in 32 bits.
    const uint32_t max = 4294967295u;
    EXPECT_EQ((convert<uint32_t, uint32_t>(VEK_FORMAT_RGB, VEK_TYPE_UI, {max, max, max}, VEK_FORMAT_GL, VEK_TYPE_UI)),
              UI({max}));
    EXPECT_EQ((convert<uint8_t, uint32_t>(VEK_FORMAT_RGB, VEK_TYPE_UI, {max, max, max}, VEK_FORMAT_GL, VEK_TYPE_UC)),
              UC({255}));
    EXPECT_EQ((convert<float, uint32_t>(VEK_FORMAT_RGB, VEK_TYPE_UI, {max, max, max}, VEK_FORMAT_GL, VEK_TYPE_F)),
              F({1.0f}));
    // d into f narrows the double luminance; f into d widens the float one.
    EXPECT_EQ((convert<float, double>(VEK_FORMAT_RGB, VEK_TYPE_D, {0.1, 0.2, 0.3}, VEK_FORMAT_GL, VEK_TYPE_F)),
              F({float((0.30859375 * 0.1 + 0.609375 * 0.2) + 0.08203125 * 0.3)}));
    // The expected sum starts with blue, while the rgb case above starts with red. Floating-point
    // addition depends on the order and the comparison is exact, so the grouping has to be kept.
    EXPECT_EQ((convert<double, float>(VEK_FORMAT_BGR, VEK_TYPE_F, {0.3f, 0.2f, 0.1f}, VEK_FORMAT_GL, VEK_TYPE_D)),
              D({double((0.08203125f * 0.3f + 0.609375f * 0.2f) + 0.30859375f * 0.1f)}));
}

TEST(PixelConvert, GreyLevelFromBgr) {
    // The same white sum of 65280 scaled down to 8 bits gives 255, so uc into uc does reach full
    // scale although the wider types do not.
    EXPECT_EQ((convert<uint8_t, uint8_t>(VEK_FORMAT_BGR, VEK_TYPE_UC, {255, 255, 255}, VEK_FORMAT_GL, VEK_TYPE_UC)),
              UC({255}));
    EXPECT_EQ((convert<uint16_t, uint8_t>(VEK_FORMAT_BGR, VEK_TYPE_UC, {255, 255, 255}, VEK_FORMAT_GL, VEK_TYPE_US)),
              US({65280}));
    EXPECT_EQ((convert<float, uint8_t>(VEK_FORMAT_BGR, VEK_TYPE_UC, {255, 255, 255}, VEK_FORMAT_GL, VEK_TYPE_F)),
              F({0.99610895f}));
    EXPECT_EQ((convert<uint8_t, uint16_t>(VEK_FORMAT_BGR, VEK_TYPE_US, {65535, 65535, 65535}, VEK_FORMAT_GL,
                                          VEK_TYPE_UC)),
              UC({255}));
    // Red stands last in bgr. 79 x 255 / 256 is about 78.7 and comes out as 79, so the result is
    // rounded and not cut off.
    EXPECT_EQ((convert<uint8_t, uint8_t>(VEK_FORMAT_BGR, VEK_TYPE_UC, {0, 0, 255}, VEK_FORMAT_GL, VEK_TYPE_UC)),
              UC({79}));
    // Blue alone gives 21 x 255 / 256, about 20.9, rounded to 21. The alpha of 0 does not darken
    // the grey.
    EXPECT_EQ((convert<uint8_t, uint8_t>(VEK_FORMAT_BGRA, VEK_TYPE_UC, {255, 0, 0, 0}, VEK_FORMAT_GL, VEK_TYPE_UC)),
              UC({21}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ((convert<uint8_t, float>(VEK_FORMAT_BGR, VEK_TYPE_F, {1, 1, 1}, VEK_FORMAT_GL, VEK_TYPE_UC)), UC({255}));
    // A NaN in one channel makes the whole sum NaN, which ends at the upper limit and not at 0. A
    // clamp with its comparisons the other way round would change this.
    EXPECT_EQ((convert<uint8_t, float>(VEK_FORMAT_BGR, VEK_TYPE_F, {0, nan, 0}, VEK_FORMAT_GL, VEK_TYPE_UC)),
              UC({255}));
    EXPECT_EQ((convert<uint8_t, float>(VEK_FORMAT_BGR, VEK_TYPE_F, {-0.5f, 0, 0}, VEK_FORMAT_GL, VEK_TYPE_UC)),
              UC({0}));
    EXPECT_EQ((convert<uint8_t, uint8_t>(VEK_FORMAT_BGR, VEK_TYPE_UC, {1, 2, 3}, VEK_FORMAT_GLA, VEK_TYPE_UC))[1], 255);
    // Alpha 0.5 becomes half of 2 to the power 32, and black stays 0.
    EXPECT_EQ((convert<uint32_t, double>(VEK_FORMAT_BGRA, VEK_TYPE_D, {0, 0, 0, 0.5}, VEK_FORMAT_GLA, VEK_TYPE_UI)),
              UI({0, 2147483648u}));
}

TEST(PixelConvert, ChannelsCarriedAcrossLayouts) {
    EXPECT_EQ((convert<float, uint8_t>(VEK_FORMAT_GL, VEK_TYPE_UC, {200}, VEK_FORMAT_RGBA, VEK_TYPE_F)),
              F({0.78431374f, 0.78431374f, 0.78431374f, 1.0f}));
    // 0.5 becomes 128 in all three colour channels, and the missing alpha is created as 255.
    EXPECT_EQ((convert<uint8_t, float>(VEK_FORMAT_GL, VEK_TYPE_F, {0.5f}, VEK_FORMAT_RGBA, VEK_TYPE_UC)),
              UC({128, 128, 128, 255}));
    EXPECT_EQ((convert<uint16_t, float>(VEK_FORMAT_GL, VEK_TYPE_F, {1.5f}, VEK_FORMAT_RGB, VEK_TYPE_US)),
              US({65535, 65535, 65535}));
    // The factor is 65536 and not 65535: 0.75 x 65536 = 49152, whereas 0.75 x 65535 would give
    // 49151.25. Values that reach the top are clamped, as 1.5 is above.
    EXPECT_EQ((convert<uint16_t, float>(VEK_FORMAT_GLA, VEK_TYPE_F, {0.25f, 0.75f}, VEK_FORMAT_RGBA, VEK_TYPE_US)),
              US({16384, 16384, 16384, 49152}));
    // 8 bits widen to 16 by a factor of 257, so 10 gives 2570 and 255 would give exactly 65535.
    EXPECT_EQ((convert<uint16_t, uint8_t>(VEK_FORMAT_GLA, VEK_TYPE_UC, {10, 20}, VEK_FORMAT_GLA, VEK_TYPE_US)),
              US({2570, 5140}));
    EXPECT_EQ((convert<uint16_t, uint8_t>(VEK_FORMAT_RGBA, VEK_TYPE_UC, {10, 20, 30, 40}, VEK_FORMAT_RGB, VEK_TYPE_US)),
              US({2570, 5140, 7710}));
    EXPECT_EQ((convert<uint16_t, uint8_t>(VEK_FORMAT_GLA, VEK_TYPE_UC, {200, 100}, VEK_FORMAT_BGR, VEK_TYPE_US)),
              US({51400, 51400, 51400}));
    EXPECT_EQ((convert<float, uint8_t>(VEK_FORMAT_GLA, VEK_TYPE_UC, {200, 100}, VEK_FORMAT_BGRA, VEK_TYPE_F)),
              F({kTable[200], kTable[200], kTable[200], kTable[100]}));
    EXPECT_EQ((convert<uint16_t, uint8_t>(VEK_FORMAT_GL, VEK_TYPE_UC, {3}, VEK_FORMAT_BGRA, VEK_TYPE_US)),
              US({771, 771, 771, 65535}));
    // 16 bits widen to 32 by a factor of 65537, and the alpha of 2 is dropped.
    EXPECT_EQ((convert<uint32_t, uint16_t>(VEK_FORMAT_GLA, VEK_TYPE_US, {1, 2}, VEK_FORMAT_GL, VEK_TYPE_UI)),
              UI({65537}));
    EXPECT_EQ((convert<uint16_t, uint8_t>(VEK_FORMAT_GL, VEK_TYPE_UC, {1}, VEK_FORMAT_GLA, VEK_TYPE_US)),
              US({257, 65535}));
    EXPECT_EQ((convert<uint8_t, double>(VEK_FORMAT_GL, VEK_TYPE_D, {0.25}, VEK_FORMAT_BGR, VEK_TYPE_UC)),
              UC({64, 64, 64}));
    // Narrowing undoes the factor of 257, 514 / 257 = 2, and the alpha is dropped.
    EXPECT_EQ((convert<uint8_t, uint16_t>(VEK_FORMAT_GLA, VEK_TYPE_US, {514, 65535}, VEK_FORMAT_RGB, VEK_TYPE_UC)),
              UC({2, 2, 2}));
    // Order is kept within a layout; alpha is created opaque or dropped.
    EXPECT_EQ((convert<uint8_t, float>(VEK_FORMAT_RGB, VEK_TYPE_F, {0.0f, 0.5f, 2.0f}, VEK_FORMAT_RGB, VEK_TYPE_UC)),
              UC({0, 128, 255}));
    EXPECT_EQ((convert<double, uint8_t>(VEK_FORMAT_RGB, VEK_TYPE_UC, {0, 51, 255}, VEK_FORMAT_RGBA, VEK_TYPE_D)),
              D({0.0, 0.2, 1.0, 1.0}));
    // Each 8-bit value is repeated in all four bytes, a factor of 0x01010101, so 255 would reach
    // the full 32-bit maximum just like the created alpha.
    EXPECT_EQ((convert<uint32_t, uint8_t>(VEK_FORMAT_BGR, VEK_TYPE_UC, {1, 2, 3}, VEK_FORMAT_BGRA, VEK_TYPE_UI)),
              UI({0x01010101u, 0x02020202u, 0x03030303u, 4294967295u}));
    EXPECT_EQ((convert<double, double>(VEK_FORMAT_BGR, VEK_TYPE_D, {0.1, 0.2, 0.3}, VEK_FORMAT_BGRA, VEK_TYPE_D)),
              D({0.1, 0.2, 0.3, 1.0}));
    EXPECT_EQ((convert<uint8_t, uint8_t>(VEK_FORMAT_BGRA, VEK_TYPE_UC, {1, 2, 3, 4}, VEK_FORMAT_BGR, VEK_TYPE_UC)),
              UC({1, 2, 3}));
    EXPECT_EQ((convert<uint8_t, uint16_t>(VEK_FORMAT_RGBA, VEK_TYPE_US, {257, 514, 771, 1028}, VEK_FORMAT_RGBA,
                                          VEK_TYPE_UC)),
              UC({1, 2, 3, 4}));
    // Narrowing undoes the factor of 65537: 131074 / 65537 = 2, and the 32-bit maximum gives
    // 65535.
    EXPECT_EQ((convert<uint16_t, uint32_t>(VEK_FORMAT_BGRA, VEK_TYPE_UI, {65537, 131074, 0, 4294967295u},
                                           VEK_FORMAT_BGRA, VEK_TYPE_US)),
              US({1, 2, 0, 65535}));
    // The divisor is 2147483647, so the positive limit is exactly 1 and INT32_MIN falls slightly
    // below -1. It is not clamped.
    EXPECT_EQ((convert<double, int32_t>(VEK_FORMAT_BGR, VEK_TYPE_I, {2147483647, 0, INT32_MIN}, VEK_FORMAT_BGR,
                                        VEK_TYPE_D)),
              D({1.0, 0.0, -1.0000000004656613}));
    // The same division in float: the small excess below -1 cannot be represented and rounds away,
    // leaving exactly -1 and 0.5.
    EXPECT_EQ((convert<float, int32_t>(VEK_FORMAT_RGBA, VEK_TYPE_I, {INT32_MIN, 1073741824, 0, 2147483647},
                                       VEK_FORMAT_RGBA, VEK_TYPE_F)),
              F({-1.0f, 0.5f, 0.0f, 1.0f}));
}

TEST(PixelConvert, GreyLevelTypes) {
    EXPECT_EQ((convert<uint8_t, uint32_t>(VEK_FORMAT_GL, VEK_TYPE_B, {1}, VEK_FORMAT_GL, VEK_TYPE_UC)), UC({255}));
    // Any non-zero bit value means full scale, so 42 gives the same result as 1 would.
    EXPECT_EQ((convert<uint16_t, uint32_t>(VEK_FORMAT_GL, VEK_TYPE_B, {42}, VEK_FORMAT_GL, VEK_TYPE_US)), US({65535}));
    EXPECT_EQ((convert<float, uint32_t>(VEK_FORMAT_GL, VEK_TYPE_B, {0}, VEK_FORMAT_GL, VEK_TYPE_F)), F({0.0f}));
    // Into a bit the test is "not equal to zero", so negative values and NaN both give 1. Negative
    // zero equals zero and therefore gives 0.
    EXPECT_EQ((convert<uint32_t, int32_t>(VEK_FORMAT_GL, VEK_TYPE_I, {-5}, VEK_FORMAT_GL, VEK_TYPE_B)), UI({1}));
    EXPECT_EQ((convert<uint32_t, float>(VEK_FORMAT_GL, VEK_TYPE_F, {std::nanf("")}, VEK_FORMAT_GL, VEK_TYPE_B)),
              UI({1}));
    EXPECT_EQ((convert<uint32_t, float>(VEK_FORMAT_GL, VEK_TYPE_F, {-0.0f}, VEK_FORMAT_GL, VEK_TYPE_B)), UI({0}));
    EXPECT_EQ((convert<uint32_t, uint8_t>(VEK_FORMAT_GL, VEK_TYPE_UC, {9}, VEK_FORMAT_GL, VEK_TYPE_B)), UI({1}));
    EXPECT_EQ((convert<double, int32_t>(VEK_FORMAT_GL, VEK_TYPE_I, {INT32_MIN}, VEK_FORMAT_GL, VEK_TYPE_D)),
              D({-1.0000000004656613}));
    EXPECT_EQ((convert<float, int32_t>(VEK_FORMAT_GL, VEK_TYPE_I, {INT32_MAX}, VEK_FORMAT_GL, VEK_TYPE_F)), F({1.0f}));
    // Into i the factor is 2 to the power 31, so -0.5 gives -1073741824. The value 2.0 in the last
    // case is clamped to INT32_MAX.
    EXPECT_EQ((convert<int32_t, double>(VEK_FORMAT_GL, VEK_TYPE_D, {-0.5}, VEK_FORMAT_GL, VEK_TYPE_I)),
              I({-1073741824}));
    EXPECT_EQ((convert<int32_t, float>(VEK_FORMAT_GL, VEK_TYPE_F, {2.0f}, VEK_FORMAT_GL, VEK_TYPE_I)), I({INT32_MAX}));
}

TEST(PixelConvert, VectorFields) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The factor is 32768: 0.5 gives 16384, while -2.0 is clamped to the lower limit.
    EXPECT_EQ((convert<int16_t, float>(VEK_FORMAT_VFIELD2D, VEK_TYPE_F, {-2.0f, 0.5f}, VEK_FORMAT_VFIELD2D,
                                       VEK_TYPE_S)),
              S({-32768, 16384}));
    EXPECT_EQ((convert<int16_t, double>(VEK_FORMAT_VFIELD2D, VEK_TYPE_D, {-1.0, 1.0}, VEK_FORMAT_VFIELD2D,
                                        VEK_TYPE_S)),
              S({-32768, 32767}));
    // NaN ends at the upper limit. The second value scales to about -0.98 and is cut toward zero,
    // where rounding would give -1.
    EXPECT_EQ((convert<int16_t, float>(VEK_FORMAT_VFIELD2D, VEK_TYPE_F, {nan, -0.00003f}, VEK_FORMAT_VFIELD2D,
                                       VEK_TYPE_S)),
              S({32767, 0}));
    // The float just below 1 times 2 to the power 31 is 2147483520. That is the largest result
    // below the clamped maximum that a float source can give.
    EXPECT_EQ((convert<int32_t, float>(VEK_FORMAT_VFIELD2D, VEK_TYPE_F, {1.0f, 0.99999994f}, VEK_FORMAT_VFIELD2D,
                                       VEK_TYPE_I)),
              I({2147483647, 2147483520}));
    // The divisor is 65538, the one that takes 2147483646 to 32767. INT32_MIN therefore gives
    // -32767 and not -32768.
    EXPECT_EQ((convert<int16_t, int32_t>(VEK_FORMAT_VFIELD2D, VEK_TYPE_I, {2147483647, INT32_MIN},
                                         VEK_FORMAT_VFIELD2D, VEK_TYPE_S)),
              S({32767, -32767}));
    // -65537 / 65538 is just short of -1 and becomes 0, while 65538 is exactly one step.
    EXPECT_EQ((convert<int16_t, int32_t>(VEK_FORMAT_VFIELD2D, VEK_TYPE_I, {-65537, 65538}, VEK_FORMAT_VFIELD2D,
                                         VEK_TYPE_S)),
              S({0, 1})); // toward zero
    // s into i stays in the 32-bit range at both ends.
    EXPECT_EQ((convert<int32_t, int16_t>(VEK_FORMAT_VFIELD2D, VEK_TYPE_S, {32767, -32768}, VEK_FORMAT_VFIELD2D,
                                         VEK_TYPE_I)),
              I({2147483646, INT32_MIN}));
    // The inverse factor of 65538: -32767 x 65538 = -2147483646. At -32768 the product would pass
    // the 32-bit range, which is why the case above expects INT32_MIN.
    EXPECT_EQ((convert<int32_t, int16_t>(VEK_FORMAT_VFIELD2D, VEK_TYPE_S, {-32767, 1}, VEK_FORMAT_VFIELD2D,
                                         VEK_TYPE_I)),
              I({-2147483646, 65538}));
    // Division by 32767 makes the positive limit exactly 1, and -32768 lands slightly below -1
    // without being clamped.
    EXPECT_EQ((convert<float, int16_t>(VEK_FORMAT_VFIELD2D, VEK_TYPE_S, {32767, -32768}, VEK_FORMAT_VFIELD2D,
                                       VEK_TYPE_F)),
              F({1.0f, -32768.0f / 32767.0f}));
    EXPECT_EQ((convert<double, int16_t>(VEK_FORMAT_VFIELD2D, VEK_TYPE_S, {-32767, 3}, VEK_FORMAT_VFIELD2D,
                                        VEK_TYPE_D)),
              D({-1.0, 3.0 / 32767.0}));
    EXPECT_EQ((convert<float, int32_t>(VEK_FORMAT_VFIELD2D, VEK_TYPE_I, {INT32_MIN, 1 << 30}, VEK_FORMAT_VFIELD2D,
                                       VEK_TYPE_F)),
              F({-1.0f, 0.5f}));
    EXPECT_EQ((convert<double, int32_t>(VEK_FORMAT_VFIELD2D, VEK_TYPE_I, {INT32_MAX, INT32_MIN}, VEK_FORMAT_VFIELD2D,
                                        VEK_TYPE_D)),
              D({1.0, -1.0000000004656613}));
    // Between f and d vector components change precision alone. A component of -7.5 is far outside
    // -1 to 1 and is kept.
    EXPECT_EQ((convert<float, double>(VEK_FORMAT_VFIELD2D, VEK_TYPE_D, {0.1, -7.5}, VEK_FORMAT_VFIELD2D, VEK_TYPE_F)),
              F({0.1f, -7.5f}));
    EXPECT_EQ((convert<double, float>(VEK_FORMAT_VFIELD2D, VEK_TYPE_F, {0.1f, -7.5f}, VEK_FORMAT_VFIELD2D,
                                      VEK_TYPE_D)),
              D({double(0.1f), -7.5}));

    // A colour pixel read as a vector field: the first two channels, bit for bit and unclamped.
    const float snan = std::numeric_limits<float>::signaling_NaN();
    // No channel is reordered, so a bgr source delivers blue and green as the two components where
    // an rgb source delivers red and green.
    for (uint32_t format : {VEK_FORMAT_RGB, VEK_FORMAT_BGR}) {
        const Vek_Pixel source = pixel<float>(format, VEK_TYPE_F, {snan, -2.0f, 7.0f});
        Vek_Pixel destination = pixel_value(0, 0, 0);
        ASSERT_EQ(vek_image_convert_pixel(&source, VEK_FORMAT_VFIELD2D, VEK_TYPE_F, &destination, nullptr), 1);
        // Compares the 8 bytes of two floats. A value comparison could not be used, because a NaN
        // is unequal to itself and its exact bits matter here.
        EXPECT_EQ(std::memcmp(&destination.value, &source.value, 8), 0);
    }
}

// The failures that the examples name, with their registered names, codes and the dispatcher's entry.
TEST(PixelConvert, NamedFailures) {
    TraceOn on;
    struct Case {
        uint32_t sf, st, df, dt;
        std::vector<Expected> trace; // newest first
    };
    // The codes below are written as plain numbers, so a changed constant would be noticed here: 1
    // is the general failure, 38 the illegal type and 39 the illegal format that the sweep checks
    // by name.
    const std::string dispatcher = "vek_image_convert_pixel";
    const Case cases[] = {
        {VEK_FORMAT_RGB, VEK_TYPE_UC, VEK_FORMAT_BGR, VEK_TYPE_UC, {{dispatcher, 38}}},
        {VEK_FORMAT_VFIELD3D, VEK_TYPE_F, VEK_FORMAT_VFIELD2D, VEK_TYPE_F, {{dispatcher, 39}}},
        {VEK_FORMAT_RGB, VEK_TYPE_D, VEK_FORMAT_VFIELD2D, VEK_TYPE_D,
         {{dispatcher, 1}, {"convert_pixel_rgb_vfield2D", 38}}},
        {VEK_FORMAT_GL, VEK_TYPE_US, VEK_FORMAT_GL, VEK_TYPE_I, {{dispatcher, 1}, {"convert_pixel_gl_gl", 38}}},
        {VEK_FORMAT_GL, VEK_TYPE_S, VEK_FORMAT_GL, VEK_TYPE_UC, {{dispatcher, 1}, {"convert_pixel_gl_gl", 39}}},
        {VEK_FORMAT_BGR, VEK_TYPE_I, VEK_FORMAT_BGR, VEK_TYPE_UC, {{dispatcher, 1}, {"convert_pixel_bgr_bgr", 38}}},
        {VEK_FORMAT_BGR, VEK_TYPE_I, VEK_FORMAT_GL, VEK_TYPE_F, {{dispatcher, 1}, {"convert_pixel_bgr_gl", 39}}},
        {VEK_FORMAT_BGR, VEK_TYPE_UC, VEK_FORMAT_VFIELD2D, VEK_TYPE_UC,
         {{dispatcher, 1}, {"convert_pixel_bgr_vfield2D", 38}}},
        {VEK_FORMAT_GLA, VEK_TYPE_S, VEK_FORMAT_BGR, VEK_TYPE_UC, {{dispatcher, 1}, {"convert_pixel_gla_bgr", 39}}},
        {VEK_FORMAT_GLA, VEK_TYPE_UC, VEK_FORMAT_BGR, VEK_TYPE_B, {{dispatcher, 1}, {"convert_pixel_gla_bgr", 38}}},
        {VEK_FORMAT_VFIELD2D, VEK_TYPE_UC, VEK_FORMAT_VFIELD2D, VEK_TYPE_S,
         {{dispatcher, 1}, {"convert_pixel_vfield2D_vfield2D", 39}}},
        {VEK_FORMAT_VFIELD2D, VEK_TYPE_S, VEK_FORMAT_VFIELD2D, VEK_TYPE_UC,
         {{dispatcher, 1}, {"convert_pixel_vfield2D_vfield2D", 38}}},
    };
    for (const Case& c : cases) {
        // The last entry is the oldest one, so this names the routine that refused, or the
        // dispatcher when it refused by itself.
        SCOPED_TRACE(c.trace.back().name);
        const Vek_Pixel source = sample_source(c.sf, c.st);
        Vek_Pixel destination = pixel_value(c.df, c.dt, 0x33);
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_convert_pixel(&source, c.df, c.dt, &destination, nullptr), 0);
        expect_trace(c.trace);
    }
    // With a slot, an earlier trace stays as it was.
    vek_err_flush_trace();
    // Plants an entry before the failing call. The call must neither add to the trace nor clear
    // it, since its code goes to the slot.
    vek_err_register("earlier", 5, "elsewhere", 1, "", 0);
    const Vek_Pixel source = sample_source(VEK_FORMAT_BGR, VEK_TYPE_I);
    Vek_Pixel destination = source;
    int code = 0;
    EXPECT_EQ(vek_image_convert_pixel(&source, VEK_FORMAT_BGR, VEK_TYPE_UC, &destination, &code), 0);
    EXPECT_EQ(code, VEK_ERR_ILLEGAL_IMAGE_TYPE);
    ASSERT_EQ(vek_test::trace_count(), 1);
    EXPECT_EQ(vek_test::trace_entry(1).name, "earlier");
}

TEST(PixelConvert, InPlaceAndPlainCopies) {
    // The four uc channels take 4 bytes and the four f channels 16. Writing the first result
    // already covers all of the source channels, so a routine that converted one channel at a time
    // in place would read damaged values.
    Vek_Pixel p = pixel<uint8_t>(VEK_FORMAT_RGBA, VEK_TYPE_UC, {10, 20, 30, 40});
    ASSERT_EQ(vek_image_convert_pixel(&p, VEK_FORMAT_RGBA, VEK_TYPE_F, &p, nullptr), 1);
    EXPECT_EQ(p.format, VEK_FORMAT_RGBA);
    EXPECT_EQ(p.type, VEK_TYPE_F);
    EXPECT_EQ(channels_of<float>(p), F({kTable[10], kTable[20], kTable[30], kTable[40]}));

    // Equal format and type: the whole record, whatever the format, also one no routine handles.
    for (uint32_t format : {8u, 12u, 7u, 99u}) { // rgbx, yuv422, vfield3D, no format
        const Vek_Pixel source = sample_source(format, VEK_TYPE_UC);
        Vek_Pixel destination = pixel_value(0, 0, 0xEE);
        ASSERT_EQ(vek_image_convert_pixel(&source, format, VEK_TYPE_UC, &destination, nullptr), 1);
        // Compares format and type along with the value, since the copy is of the complete record.
        EXPECT_EQ(std::memcmp(&destination, &source, sizeof source), 0);
    }
    // Floating-point values of equal format and type are copied bit for bit.
    const Vek_Pixel nan_pixel = pixel<float>(VEK_FORMAT_RGB, VEK_TYPE_F,
                                             {std::numeric_limits<float>::signaling_NaN(), -0.0f, 1e-45f});
    Vek_Pixel copy = pixel_value(0, 0, 0);
    ASSERT_EQ(vek_image_convert_pixel(&nan_pixel, VEK_FORMAT_RGB, VEK_TYPE_F, &copy, nullptr), 1);
    // The bytes are compared because equality of values would reject the NaN and would accept a
    // zero that had lost its sign. The smallest denormal would show a copy that flushed such
    // values to zero.
    EXPECT_EQ(std::memcmp(&copy, &nan_pixel, sizeof copy), 0);
}

} // namespace
