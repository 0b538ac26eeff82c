// The effect at its parameters' edges: a coefficient far inside its range renders as 0 does, a film back at
// either end of its range gives the pinhole picture or a refusal naming it, and nothing of the image library's
// error record reaches standard error.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "allocation_faults.h"
#include "effect_fixture.h"

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

Params lens(const std::string& type, const std::string& operation) {
    return {{"Type", type},           {"FilmBackWidth", "36"},    {"FilmBackHeight", "20.25"},
            {"FocalDistance", "25"}, {"Size mode", "Comp size"}, {"Operation", operation},
            {"RadialK1", "0"},       {"RadialK2", "0"},          {"CXX", "0"},
            {"CXY", "0"},            {"CYX", "0"},               {"CYY", "0"}};
}

struct Rendered {
    bool ok;
    std::string message;
    std::vector<uint8_t> bytes;
};

Rendered render(hostsim::Host& host, const Params& params, int depth = 8) {
    effect_test::setParams(host, params);
    auto frame = effect_test::chartFrame(host, hostsim::Chart::Smooth, effect_test::layer(160, 90), depth);
    const bool ok = host.render(*frame);
    return Rendered{ok, frame->message, host.output(*frame).bytes};
}

bool allZero(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes)
        if (b) return false;
    return true;
}

// The removal by the one-coefficient model and the addition by its inverse solve r + K1 r^3 for r.
TEST(ParameterEdges, TinyCoefficientRendersAsZeroDoes) {
    auto host = effect_test::loadedHost();
    for (const char* op : {"1-Parameter:Apply distortion", "1-Parameter Inv:Remove distortion"}) {
        const std::string both = op, type = both.substr(0, both.find(':')), operation = both.substr(both.find(':') + 1);
        const Rendered zero = render(*host, lens(type, operation));
        ASSERT_TRUE(zero.ok) << zero.message;
        for (const char* k : {"1e-45", "1e-42", "1e-39", "1e-35", "1e-31", "1e-30", "3e-30", "1e-20", "-1e-45",
                              "-1e-39", "-1e-30", "-1e-20"}) {
            Params p = lens(type, operation);
            p.push_back({"RadialK1", k});
            const Rendered tiny = render(*host, p);
            ASSERT_TRUE(tiny.ok) << op << " K1 " << k << ": " << tiny.message;
            EXPECT_EQ(tiny.bytes, zero.bytes) << op << " K1 " << k;
        }
    }
    EXPECT_TRUE(host->ledger().balanced());
}

// Every type and operation at each end of both film-back ranges (and far out in them), with every coefficient 0
// (a pinhole camera: the picture "No distortion" gives) and with ordinary ones: a refusal names the film back
// and leaves the frame zero; a render with the coefficients 0 is the pinhole picture.
TEST(ParameterEdges, ExtremeFilmBackRendersThePinholeOrIsRefusedByName) {
    auto host = effect_test::loadedHost();
    const std::vector<std::pair<std::string, std::string>> ends = {
        {"FilmBackWidth", "1.1754944e-38"}, {"FilmBackWidth", "1e-36"},  {"FilmBackWidth", "1e30"},
        {"FilmBackWidth", "3.4028235e+38"}, {"FilmBackHeight", "1.1754944e-38"}, {"FilmBackHeight", "1e-36"},
        {"FilmBackHeight", "1e30"},         {"FilmBackHeight", "3.4028235e+38"}};
    const Params ordinary = {{"RadialK1", "-0.1"}, {"RadialK2", "0.02"}, {"CXX", "0.05"}, {"CYY", "-0.03"}};
    int refused = 0, pictures = 0;
    for (const auto& end : ends)
        for (const char* operation : {"Apply distortion", "Remove distortion"}) {
            Params plain = lens("No distortion", operation);
            plain.push_back(end);
            const Rendered pinhole = render(*host, plain);
            ASSERT_TRUE(pinhole.ok) << end.first << " " << end.second << ": " << pinhole.message;
            for (const char* type : {"1-Parameter", "2-Parameter", "1-Parameter Inv", "Anamorphic"})
                for (bool zero : {true, false}) {
                    Params p = lens(type, operation);
                    p.push_back(end);
                    if (!zero) p.insert(p.end(), ordinary.begin(), ordinary.end());
                    const std::string where = end.first + "=" + end.second + ", " + type + ", " + operation +
                                              (zero ? ", coefficients 0" : ", ordinary coefficients");
                    const Rendered r = render(*host, p);
                    if (r.ok) {
                        ++pictures;
                        EXPECT_TRUE(zero) << where << ": rendered, yet no film back this far out has a picture";
                        if (zero) {
                            EXPECT_EQ(r.bytes, pinhole.bytes) << where;
                        }
                    } else {
                        ++refused;
                        EXPECT_NE(r.message.find("FilmBack"), std::string::npos) << where << ": " << r.message;
                        EXPECT_TRUE(allZero(r.bytes)) << where;
                    }
                }
        }
    EXPECT_EQ(refused + pictures, 8 * 2 * 4 * 2);
    EXPECT_TRUE(host->ledger().balanced());
}

// Ordinary film backs with every coefficient 0: each type and operation is the pinhole camera and renders the
// picture "No distortion" gives, byte for byte, at every depth. Film backs whose focal length in pixels is no
// round number once left the first column empty, and moved inner pixels by a rounding at 32 bits.
TEST(ParameterEdges, ZeroCoefficientsRenderThePinholeAtOrdinaryFilmBacks) {
    auto host = effect_test::loadedHost();
    for (const char* width : {"36", "35.7", "35", "30", "24.89", "20"})
        for (const char* operation : {"Apply distortion", "Remove distortion"})
            for (int depth : {8, 16, 32}) {
                Params plain = lens("No distortion", operation);
                plain.push_back({"FilmBackWidth", width});
                const Rendered pinhole = render(*host, plain, depth);
                ASSERT_TRUE(pinhole.ok) << pinhole.message;
                for (const char* type : {"1-Parameter", "2-Parameter", "1-Parameter Inv", "Anamorphic"}) {
                    Params p = lens(type, operation);
                    p.push_back({"FilmBackWidth", width});
                    const Rendered r = render(*host, p, depth);
                    const std::string where = std::string("FilmBackWidth=") + width + ", " + type + ", " +
                                              operation + ", " + std::to_string(depth) + " bits";
                    ASSERT_TRUE(r.ok) << where << ": " << r.message;
                    EXPECT_EQ(r.bytes, pinhole.bytes) << where;
                }
            }
    EXPECT_TRUE(host->ledger().balanced());
}

// The module's copy of the library keeps its reporter off: a warp failing inside the module (each allocation of
// a render refused in turn) says so through the host's message alone.
TEST(ParameterEdges, NoLibraryRecordOnStandardError) {
    if (!effect_test::allocationFaultsAvailable()) GTEST_SKIP() << "allocations cannot be counted under this sanitizer";
    auto host = effect_test::loadedHost();
    Params p = lens("1-Parameter", "Apply distortion");
    p.push_back({"RadialK1", "-0.1"});
    effect_test::setParams(*host, p);
    auto frame = effect_test::chartFrame(*host, hostsim::Chart::Smooth, effect_test::layer(24, 16), 8);
    ASSERT_TRUE(host->render(*frame));
    int64_t allocations = 0;
    {
        effect_test::AllocationFaults counting({"tervoLens.aex"}, 0);
        ASSERT_TRUE(host->render(*frame));
        allocations = counting.counted();
    }
    int failed = 0;
    testing::internal::CaptureStderr();
    for (int64_t failing = 1; failing <= allocations; ++failing) {
        effect_test::AllocationFaults faults({"tervoLens.aex"}, failing);
        if (!host->render(*frame)) ++failed;
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_GT(failed, 0);
    EXPECT_EQ(printed.find("func_name"), std::string::npos) << printed.substr(0, 400);
    EXPECT_EQ(printed.find("vek_err_default_reporter"), std::string::npos);
}

} // namespace
