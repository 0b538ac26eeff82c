// The checker checked: the stand-in host's ledger and guards catch what an effect might do wrong, its fault knobs
// fire where told, and its own picture files are sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/picture_file.h"
#include "host/stand_in_host.h"
#include "tests/host/picture_reader.h"

namespace {

const std::string kModule = TERVO_LENS_MODULE;

// The match is on part of a message, so a case can name the telling words and leave out names or
// numbers around them. The cast is there to reach the ledger of a const host; the problems are
// just read.
bool anyProblemContains(const hostsim::Host& host, const char* text) {
    for (const std::string& p : const_cast<hostsim::Host&>(host).ledger().problems())
        if (p.find(text) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(StandInHost, LedgerAndGuardsCatchMisbehaviour) {
    struct Case {
        const char* what;
        std::function<EH_Err(EH_InData*, EH_OutData*)> body;
        const char* problem;
    };
    const Case cases[] = {
        {"message overrun",
         [](EH_InData*, EH_OutData* out) {
             // Fills the message and 8 bytes beyond it, which the host has to notice after the
             // call.
             std::memset(out->message, 'x', EH_MESSAGE_TEXT_SIZE + 8);
             return 0;
         },
         "past the 256 bytes"},
        {"suite kept",
         [](EH_InData* in, EH_OutData*) {
             const void* suite = nullptr;
             return in->basic_suite->acquire_suite(EH_HANDLE_SUITE_NAME, EH_HANDLE_SUITE_VERSION, &suite);
         },
         "not released"},
        {"suite released twice",
         [](EH_InData* in, EH_OutData*) {
             const void* suite = nullptr;
             in->basic_suite->acquire_suite(EH_ANSI_SUITE_NAME, EH_ANSI_SUITE_VERSION, &suite);
             in->basic_suite->release_suite(EH_ANSI_SUITE_NAME, EH_ANSI_SUITE_VERSION);
             return in->basic_suite->release_suite(EH_ANSI_SUITE_NAME, EH_ANSI_SUITE_VERSION);
         },
         "not acquired"},
        {"handle kept, then one disposed twice and one overrun",
         [](EH_InData* in, EH_OutData*) {
             const void* s = nullptr;
             in->basic_suite->acquire_suite(EH_HANDLE_SUITE_NAME, EH_HANDLE_SUITE_VERSION, &s);
             const auto* handles = static_cast<const EH_HandleSuite2*>(s);
             // The result is dropped, so nothing can dispose this handle, and it is the one that
             // outlives the call.
             handles->new_handle(10);
             EH_Handle twice = handles->new_handle(10);
             // The handle has 10 bytes, 0 to 9, so index 10 is the first byte past its end.
             static_cast<char*>(handles->lock_handle(twice))[10] = 1;
             handles->dispose_handle(twice);
             handles->dispose_handle(twice);
             in->basic_suite->release_suite(EH_HANDLE_SUITE_NAME, EH_HANDLE_SUITE_VERSION);
             return 0;
         },
         "outlived the call"},
        {"check-in without checkout",
         [](EH_InData* in, EH_OutData*) {
             EH_ParamDef def{};
             def.id = 3;
             return in->checkin_param(in->effect, &def);
         },
         "without a checkout"},
        {"exception thrown at the host",
         [](EH_InData*, EH_OutData*) -> EH_Err { throw 42; },
         "exception reached the host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case starts with an empty ledger, so a problem found here comes from
        // this body and not from an earlier one.
        hostsim::Host host;
        host.callDirect(EH_SELECTOR_ABOUT, nullptr, c.body);
        EXPECT_FALSE(host.ledger().balanced());
        EXPECT_TRUE(anyProblemContains(host, c.problem));
    }
    // The table above looks for one problem in each case, the kept handle in the mixed one. This
    // run keeps no handle and looks for the overrun and the second disposal by name.
    hostsim::Host host;
    host.callDirect(EH_SELECTOR_ABOUT, nullptr, [](EH_InData* in, EH_OutData*) {
        const void* s = nullptr;
        in->basic_suite->acquire_suite(EH_HANDLE_SUITE_NAME, EH_HANDLE_SUITE_VERSION, &s);
        const auto* handles = static_cast<const EH_HandleSuite2*>(s);
        EH_Handle h = handles->new_handle(10);
        static_cast<char*>(handles->lock_handle(h))[10] = 1;
        handles->dispose_handle(h);
        handles->dispose_handle(h);
        return in->basic_suite->release_suite(EH_HANDLE_SUITE_NAME, EH_HANDLE_SUITE_VERSION);
    });
    EXPECT_TRUE(anyProblemContains(host, "guard bytes of a handle"));
    EXPECT_TRUE(anyProblemContains(host, "disposed twice"));
}

TEST(StandInHost, FaultKnobsFireOnTheNthOrEveryCall) {
    hostsim::FaultSpec spec;
    std::string error;
    ASSERT_TRUE(hostsim::parseFaultSpec("handle-new:2:0", &spec, &error)) << error;
    EXPECT_EQ(spec.knob, hostsim::Knob::HandleNew);
    EXPECT_EQ(spec.nth, 2);
    // Refused in turn: parts missing, call 0 (calls count from 1), an unknown knob, a value that
    // is no number, and a value too large for 32 bits.
    for (const char* bad : {"handle-new", "handle-new:0:1", "nothing:1:1", "print:every:x", "print:1:99999999999"})
        EXPECT_FALSE(hostsim::parseFaultSpec(bad, &spec, &error)) << bad;

    hostsim::Host host;
    ASSERT_TRUE(hostsim::parseFaultSpec("handle-new:2:0", &spec, &error));
    host.faults().add(spec);
    ASSERT_TRUE(hostsim::parseFaultSpec("acquire-suite:every:7", &spec, &error));
    host.faults().add(spec);
    host.callDirect(EH_SELECTOR_ABOUT, nullptr, [](EH_InData* in, EH_OutData*) {
        const void* suite = &in; // must come back null
        EXPECT_EQ(in->basic_suite->acquire_suite(EH_HANDLE_SUITE_NAME, EH_HANDLE_SUITE_VERSION, &suite), 7);
        EXPECT_EQ(suite, nullptr);
        return 0;
    });
    // The fault on acquire-suite fires on every call, and with it in place the next body would get
    // no suite to make handles with.
    host.faults().clear();
    ASSERT_TRUE(hostsim::parseFaultSpec("handle-new:2:0", &spec, &error));
    host.faults().add(spec);
    host.callDirect(EH_SELECTOR_ABOUT, nullptr, [](EH_InData* in, EH_OutData*) {
        const void* s = nullptr;
        in->basic_suite->acquire_suite(EH_HANDLE_SUITE_NAME, EH_HANDLE_SUITE_VERSION, &s);
        const auto* handles = static_cast<const EH_HandleSuite2*>(s);
        // The three declarators are evaluated from left to right, so "second" is the second call,
        // the one told to fail.
        EH_Handle first = handles->new_handle(4), second = handles->new_handle(4), third = handles->new_handle(4);
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(second, nullptr);
        EXPECT_NE(third, nullptr);
        handles->dispose_handle(first);
        handles->dispose_handle(third);
        return in->basic_suite->release_suite(EH_HANDLE_SUITE_NAME, EH_HANDLE_SUITE_VERSION);
    });
    // Just the two real handles were disposed. A balanced ledger shows that the refused one was
    // not entered as a handle to be given back, though the count below includes its call.
    EXPECT_TRUE(host.ledger().balanced());
    EXPECT_EQ(host.faults().calls(hostsim::Knob::HandleNew), 3);
}

TEST(StandInHost, PictureFilesRoundTripAndPassPngcheck) {
    for (int depth : {8, 16, 32}) {
        for (const char* extension : {"png", "ppm", "pgm"}) {
            SCOPED_TRACE(std::to_string(depth) + extension);
            hostsim::Picture chart;
            std::string error;
            // The width and height are odd and differ, so swapped sides or rows padded to an even
            // length would show in the comparison.
            ASSERT_TRUE(hostsim::makeChart(hostsim::Chart::Smooth, 37, 21, depth, &chart, &error)) << error;
            const std::string path = std::string("/tmp/tervo_host_picture.") + extension;
            ASSERT_TRUE(hostsim::writePicture(path, chart, &error)) << error;
            hostsim::Picture back;
            ASSERT_TRUE(checker::readPicture(path, &back, &error)) << error;
            ASSERT_EQ(back.width, 37);
            ASSERT_EQ(back.height, 21);
            EXPECT_EQ(back.depth, depth == 8 ? 8 : 16); // float is kept as 16-bit
            const bool grey = std::string(extension) == "pgm";
            // Rounding to the nearest level is off by at most half a step: about 0.00196 at 8 bits
            // and 0.0000076 at 16. The small addition allows for float arithmetic.
            const float tolerance = depth == 8 ? 0.5f / 255 : 0.5f / 65535 + 1e-6f;
            float worst = 0;
            for (int32_t y = 0; y < 21; ++y)
                for (int32_t x = 0; x < 37; ++x) {
                    const float luminance = 0.299f * chart.channel(x, y, 0) + 0.587f * chart.channel(x, y, 1) +
                                            0.114f * chart.channel(x, y, 2);
                    // A grey file has one value for each pixel, so all three channels read back
                    // are compared with the weighted sum of the chart's colours.
                    for (int c = 0; c < 3; ++c)
                        worst = std::max(worst, std::fabs(back.channel(x, y, c) -
                                                          (grey ? luminance : chart.channel(x, y, c))));
                }
            EXPECT_LE(worst, tolerance + 1e-6f);
            if (std::string(extension) == "png") {
                EXPECT_EQ(std::system(("pngcheck -q " + path + " >/dev/null").c_str()), 0);
            }
            std::remove(path.c_str());
        }
    }
    hostsim::Picture picture;
    std::string error;
    EXPECT_FALSE(hostsim::makeChart(hostsim::Chart::Coordinates, 4, 4, 16, &picture, &error));
    EXPECT_FALSE(checker::readPicture("/nonexistent.png", &picture, &error));
    // A descriptor that cannot be written through is told with the system's words, as any failed write.
    ASSERT_TRUE(hostsim::makeChart(hostsim::Chart::Smooth, 4, 4, 8, &picture, &error)) << error;
    // No file is opened through descriptor -1, so the write fails with EBADF, and the path is
    // expected in the message. strerror supplies the expected words, so they follow the system's C
    // library.
    EXPECT_FALSE(hostsim::writePicture(-1, "/tmp/never.png", hostsim::PictureFormat::Png, picture, &error));
    EXPECT_EQ(error, "cannot write /tmp/never.png: " + std::string(std::strerror(EBADF)));
}
