// The entry point's selectors, about and global set-up, parameter set-up's definitions, the message text's bound
// and the pre-render's rectangles, through the built module in the stand-in host.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "effect_fixture.h"
#include "plugins/tervoLens/effect_params.h"
#include "plugins/tervoLens/frame_render.h"
#include "plugins/tervoLens/message_text.h"

using effect_test::kModule;

// The about selector first gets only one of its two records at a time, and then a run of other
// selectors goes through plainCall. Each must answer 0 and leave the ledger balanced. About and
// global set-up are called in full only after that, so the early checks see a module that has done
// no set-up.
TEST(Entry, SelectorsWithoutRecordsOrWorkAnswerZero) {
    hostsim::Host host;
    std::string error;
    ASSERT_TRUE(host.load(kModule, &error)) << error;
    EH_InData in{};
    EH_OutData out{};
    // The record starts out all zero, so a text that the entry point had cleared would look
    // untouched. The filler makes even a single terminator written at the front show up in the
    // check of message[0].
    std::memset(out.message, 'x', sizeof out.message);
    EXPECT_EQ(host.entry()(EH_SELECTOR_ABOUT, &in, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(host.entry()(EH_SELECTOR_ABOUT, nullptr, &out, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(out.message[0], 'x');
    for (int32_t selector : {2, 3, 5, 22, 23, 24, 99, -1}) EXPECT_EQ(host.plainCall(selector), 0) << selector;
    EXPECT_TRUE(host.ledger().balanced());

    std::string about;
    EXPECT_EQ(host.about(&about), 0);
    EXPECT_EQ(about, "tervo Lens 1.0.0 build 5681");
    EH_OutData global{};
    EXPECT_EQ(host.globalSetup(&global), 0);
    EXPECT_EQ(global.version, 0x80000u);
    EXPECT_EQ(global.out_flags, 0x2000000u);
    EXPECT_EQ(global.out_flags2, 0x1400u);
    EXPECT_TRUE(host.ledger().balanced());
}

// Ids run from 1 in the order of registration, so the definition at index i has id i + 1:
// Operation, at index 12, has id 13. The declared count is one more than the number of definitions
// registered. Inserting or moving a parameter shifts the indexes in all the tables below.
TEST(Entry, ParameterSetUpRegistersTheSixteenDefinitions) {
    auto host = effect_test::loadedHost();
    EXPECT_EQ(host->declaredParamCount(), 17);
    const auto defs = host->definitions();
    ASSERT_EQ(defs.size(), 16u);
    struct Float {
        const char* name;
        float min, max, def;
    };
    // Row i is compared with the definition at index i, so the rows must keep the order of
    // registration. They cover indexes 0 to 8; index 9 is the Type popup, and the two film back
    // sliders after it are checked on their own.
    const Float floats[] = {{"FocalDistance", 0.001f, 10000000.0f, 25}, {"ImageCentreX", -10, 10, 0.5f},
                            {"ImageCentreY", -10, 10, 0.5f},           {"RadialK1", -100, 100, 0},
                            {"RadialK2", -100, 100, 0},                {"CXX", -100, 100, 0},
                            {"CXY", -100, 100, 0},                     {"CYX", -100, 100, 0},
                            {"CYY", -100, 100, 0}};
    // One pair of limits serves both the valid range and the slider range, because a float slider
    // here can be dragged over everything it accepts.
    auto checkFloat = [](const EH_ParamDef& d, const Float& f) {
        SCOPED_TRACE(f.name);
        EXPECT_STREQ(d.name, f.name);
        EXPECT_EQ(d.kind, EH_PARAM_FLOAT_SLIDER);
        EXPECT_EQ(d.u.float_slider.valid_min, f.min);
        EXPECT_EQ(d.u.float_slider.slider_min, f.min);
        EXPECT_EQ(d.u.float_slider.valid_max, f.max);
        EXPECT_EQ(d.u.float_slider.slider_max, f.max);
        EXPECT_EQ(d.u.float_slider.default_value, f.def);
        EXPECT_EQ(d.u.float_slider.value, double(f.def));
        EXPECT_EQ(d.u.float_slider.precision, 1);
        EXPECT_EQ(d.u.float_slider.display_flags, 0);
        EXPECT_EQ(d.u.float_slider.curve_tolerance, 0.05f);
        EXPECT_EQ(d.ui_flags, 8u);
        EXPECT_EQ(d.flags, 0u);
    };
    for (int i = 0; i < 16; ++i) EXPECT_EQ(defs[size_t(i)].def.id, i + 1);
    for (int i = 0; i < 9; ++i) checkFloat(defs[size_t(i)].def, floats[i]);
    // FLT_MIN is the smallest positive normal float and not the most negative one, so both film
    // back sliders accept positive sizes only, though they start at 0.
    checkFloat(defs[10].def, {"FilmBackWidth", FLT_MIN, FLT_MAX, 0});
    checkFloat(defs[11].def, {"FilmBackHeight", FLT_MIN, FLT_MAX, 0});
    struct Popup {
        size_t at;
        const char* name;
        const char* choices;
        int16_t count, def;
        uint32_t ui;
    };
    // The choices are one text split at the bars, and the count has to agree with it: Type has
    // five bars and so six choices. Defaults are positions counted from 1, which makes Operation
    // start at its second choice, Remove distortion. The last column is the expected ui_flags,
    // which only Type shares with the float sliders.
    const Popup popups[] = {
        {9, "Type", "No distortion|1-Parameter|2-Parameter|1-Parameter Inv|Anamorphic|Distortion Map", 6, 1, 8},
        {12, "Operation", "Apply distortion|Remove distortion", 2, 2, 0},
        {15, "Size mode", "Footage size|Comp size", 2, 1, 0}};
    for (const Popup& p : popups) {
        SCOPED_TRACE(p.name);
        const EH_ParamDef& d = defs[p.at].def;
        EXPECT_STREQ(d.name, p.name);
        EXPECT_EQ(d.kind, EH_PARAM_POPUP);
        EXPECT_EQ(defs[p.at].choices, p.choices);
        EXPECT_EQ(d.u.popup.num_choices, p.count);
        EXPECT_EQ(d.u.popup.default_value, p.def);
        EXPECT_EQ(d.u.popup.value, p.def);
        EXPECT_EQ(d.flags, 2u);
        EXPECT_EQ(d.ui_flags, p.ui);
    }
    // The valid and slider ranges differ here, unlike those of the float sliders: dragging stops
    // at 8192, while any value up to 2^31 - 1 is valid. Both ranges begin at 1, so a footage side
    // of 0 is refused, as the setParam check further down shows.
    for (size_t at : {size_t(13), size_t(14)}) {
        const EH_ParamDef& d = defs[at].def;
        EXPECT_STREQ(d.name, at == 13 ? "Footage width" : "Footage height");
        EXPECT_EQ(d.kind, EH_PARAM_SLIDER);
        EXPECT_EQ(d.u.slider.value, 1);
        EXPECT_EQ(d.u.slider.valid_min, 1);
        EXPECT_EQ(d.u.slider.valid_max, 2147483647);
        EXPECT_EQ(d.u.slider.slider_min, 1);
        EXPECT_EQ(d.u.slider.slider_max, 8192);
        EXPECT_EQ(d.u.slider.default_value, 1);
        EXPECT_EQ(d.ui_flags, 0u);
        EXPECT_EQ(d.flags, 2u);
    }
    EXPECT_TRUE(host->ledger().balanced());

    // Values the host accepts: in range, popups by text or position.
    std::string error;
    EXPECT_TRUE(host->setParam("Operation", "Apply distortion", &error));
    // Positions count from 1, so 6 is the last of Type's six choices and the 7 tried next is one
    // past the end.
    EXPECT_TRUE(host->setParam("Type", "6", &error));
    EXPECT_FALSE(host->setParam("Type", "7", &error));
    EXPECT_FALSE(host->setParam("RadialK1", "100.5", &error));
    EXPECT_FALSE(host->setParam("Footage width", "0", &error));
    EXPECT_FALSE(host->setParam("FilmBackWidth", "0", &error)); // below the minimum its own default lies under
}

// A knob reads as service, call number and error code. Set-up stops at the first refusal, so a
// refusal for the nth definition leaves n - 1 registered: add-param:12:9 leaves 11 and returns 9.
// The name is copied before its definition counts as registered, hence 2 definitions when the
// third copy fails. A refusal with code 0 has to come back as EH_ERR_INTERNAL, or set-up would
// seem to have succeeded.
TEST(Entry, RefusedRegistrationEndsSetUpWithItsCode) {
    const struct {
        const char* knob;
        EH_Err expected;
        size_t definitions;
    } cases[] = {{"add-param:1:7", 7, 0},  {"add-param:12:9", 9, 11}, {"copy-string:3:5", 5, 2},
                 {"copy-string:16:0", EH_ERR_INTERNAL, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob);
        // Each case has its own host, so the knob's call number counts from the first registration
        // and no definitions remain from the case before.
        hostsim::Host host;
        std::string error;
        ASSERT_TRUE(host.load(kModule, &error));
        hostsim::FaultSpec spec;
        ASSERT_TRUE(hostsim::parseFaultSpec(c.knob, &spec, &error));
        // The fault has to be in place before paramsSetup, which makes all its registrations in
        // one call.
        host.faults().add(spec);
        EXPECT_EQ(host.paramsSetup(), c.expected);
        EXPECT_EQ(host.definitions().size(), c.definitions);
        EXPECT_TRUE(host.ledger().balanced());
    }
}

TEST(Entry, MessageTextsStayWithin256Bytes) {
    hostsim::Host host;
    const std::string what(400, 'w');
    std::string message;
    // Printing needs no frame, so null is passed for it. The text that the lambda leaves in the
    // output record is handed back through the last argument.
    host.callDirect(EH_SELECTOR_SMART_RENDER, nullptr, [&](EH_InData* in, EH_OutData* out) {
        EXPECT_TRUE(plugin::printMessage(in, out, plugin::kRenderErrorFormat, what));
        return 0;
    }, &message);
    ASSERT_EQ(message.size(), 255u);
    // The heading with its two line breaks takes 29 bytes, so 226 of the 400 letters fit: 29 + 226
    // = 255, and the terminator fills the 256th byte.
    EXPECT_EQ(message, "tervo Lens rendering error:\n\n" + what.substr(0, 226));
    EXPECT_TRUE(host.ledger().balanced()); // guards hold: nothing past the 256th byte

    // A print service that fails leaves the call failed, not silently successful.
    hostsim::FaultSpec spec;
    std::string error;
    // The refusal carries code 0, which read as a result would mean success, so printMessage has
    // to return false without an error code to go by.
    ASSERT_TRUE(hostsim::parseFaultSpec("print:1:0", &spec, &error));
    host.faults().clear(); // counts from here
    host.faults().add(spec);
    host.callDirect(EH_SELECTOR_SMART_RENDER, nullptr, [&](EH_InData* in, EH_OutData* out) {
        EXPECT_FALSE(plugin::printMessage(in, out, plugin::kRenderErrorFormat, "short"));
        return 0;
    });
    EXPECT_TRUE(host.ledger().balanced());
}

// The edges are left, top, right, bottom, and a rectangle with no width counts as empty. The
// target is tested for emptiness before the source: the other way round, the second case would
// keep {0, 0, 0, 0}. Two rectangles with area give the smaller left and top and the larger right
// and bottom, as in the last case.
TEST(PreRender, RectangleUnion) {
    const struct {
        EH_Rect source, target, expected;
    } cases[] = {
        {{1, 2, 3, 4}, {0, 0, 0, 0}, {1, 2, 3, 4}},         // empty target takes the source
        {{5, 5, 5, 9}, {0, 0, 0, 0}, {5, 5, 5, 9}},         // even an empty one
        {{5, 5, 5, 9}, {0, 0, 2, 2}, {0, 0, 2, 2}},         // empty source leaves the target
        {{-10, 5, 90, 55}, {0, 0, 100, 50}, {-10, 0, 100, 55}},
    };
    for (const auto& c : cases) {
        EH_Rect target = c.target;
        plugin::unionRect(c.source, &target);
        EXPECT_EQ(std::memcmp(&target, &c.expected, sizeof target), 0)
            << target.left << "," << target.top << "," << target.right << "," << target.bottom;
    }
}

TEST(PreRender, ChecksOutTheLayerForTheOutputRequest) {
    auto host = effect_test::loadedHost();
    hostsim::FrameSetup setup = effect_test::layer(40, 30);
    setup.originX = -10, setup.originY = 5;
    auto frame = effect_test::chartFrame(*host, hostsim::Chart::Smooth, setup, 8);
    host->render(*frame);
    EXPECT_EQ(frame->preRenderCode, 0);
    // The rectangle is the layer's origin plus its size: -10 + 40 = 30 on the right and 5 + 30 =
    // 35 at the bottom.
    const EH_Rect expected{-10, 5, 30, 35};
    EXPECT_EQ(std::memcmp(&frame->resultRect, &expected, sizeof expected), 0);
    EXPECT_EQ(std::memcmp(&frame->maxResultRect, &expected, sizeof expected), 0);

    hostsim::FaultSpec spec;
    std::string error;
    ASSERT_TRUE(hostsim::parseFaultSpec("checkout-layer:every:6", &spec, &error));
    host->faults().add(spec);
    // The same frame is rendered again on purpose: the rectangles from the successful run must not
    // survive a pre-render that failed, so both the code and the zeroed result are checked.
    EXPECT_FALSE(host->render(*frame));
    EXPECT_EQ(frame->preRenderCode, 6);
    const EH_Rect untouched{0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&frame->resultRect, &untouched, sizeof untouched), 0);
    EXPECT_TRUE(host->ledger().balanced());
}

// A refusal that carries a code is returned with that code, and one with code 0 becomes
// EH_ERR_INTERNAL, since returning 0 would report the frame as rendered. Neither kind writes a
// message.
TEST(Render, HostRefusalsReturnTheirCodeAndLeaveTheText) {
    const struct {
        const char* knob;
        EH_Err expected;
    } cases[] = {{"checkout-layer-pixels:1:7", 7}, {"checkout-output:1:7", 7},
                 {"checkout-layer-pixels:1:0", EH_ERR_INTERNAL}, {"checkout-output:1:0", EH_ERR_INTERNAL},
                 {"checkout-param:3:9", 9}, {"checkout-param:16:0", EH_ERR_INTERNAL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob);
        // A new host for each case keeps the previous knob from firing in this render.
        auto host = effect_test::loadedHost();
        auto frame = effect_test::chartFrame(*host, hostsim::Chart::Smooth, effect_test::layer(16, 12), 8);
        hostsim::FaultSpec spec;
        std::string error;
        ASSERT_TRUE(hostsim::parseFaultSpec(c.knob, &spec, &error));
        host->faults().add(spec);
        EXPECT_FALSE(host->render(*frame));
        EXPECT_EQ(frame->renderCode, c.expected);
        EXPECT_EQ(frame->message, "");
        EXPECT_TRUE(host->ledger().balanced()); // only the parameters checked out were checked in
    }
}

TEST(Render, SizeScaleAndDestinationRefusals) {
    EXPECT_EQ(plugin::sizeScale(plugin::kCompSize, 3840, 2160, 1920, 1080), 1.0f);
    // Footage size scales by the mean of the two side ratios: 0.5 x 3840 / 1920 + 0.5 x 2160 /
    // 1080 = 2.
    EXPECT_EQ(plugin::sizeScale(plugin::kFootageSize, 3840, 2160, 1920, 1080), 2.0f);
    // The comparison is exact, so a rearranged formula in sizeScale can fail here by a single
    // rounding.
    EXPECT_EQ(plugin::sizeScale(plugin::kFootageSize, 1, 1, 1920, 1080), 0.5f / 1080 + 0.5f / 1920);

    // Each ratio is a numerator and a denominator. A zero denominator or a negative term on either
    // axis is refused, and so is a size that overflows, while a zero numerator is a legal way to
    // ask for nothing.
    const struct {
        EH_Ratio x, y;
        EH_Err expected;
    } cases[] = {{{1, 0}, {1, 1}, EH_ERR_BAD_PARAMETER},
                 {{1, 1}, {-1, 2}, EH_ERR_BAD_PARAMETER},
                 {{1, -2}, {1, 1}, EH_ERR_BAD_PARAMETER},
                 {{INT32_MAX, 1}, {1, 1}, EH_ERR_BAD_PARAMETER}, // 16 x (2^31 - 1) is beyond 32 bits
                 {{0, 1}, {1, 1}, EH_ERR_NONE}};                  // an empty frame: zeroed output, success
    for (const auto& c : cases) {
        auto host = effect_test::loadedHost();
        hostsim::FrameSetup setup = effect_test::layer(16, 12);
        setup.downsampleX = c.x, setup.downsampleY = c.y;
        hostsim::Picture picture;
        std::string error;
        hostsim::makeChart(hostsim::Chart::Smooth, 16, 12, 8, &picture, &error);
        auto frame = host->prepareFrame(setup, picture, &error);
        host->render(*frame);
        EXPECT_EQ(frame->renderCode, c.expected) << c.x.num << "/" << c.x.den << " " << c.y.num << "/" << c.y.den;
        EXPECT_EQ(frame->message, "");
        if (c.expected == EH_ERR_NONE) {
            const hostsim::Picture out = host->output(*frame);
            for (uint8_t byte : out.bytes) ASSERT_EQ(byte, 0);
        }
        EXPECT_TRUE(host->ledger().balanced());
    }
}
