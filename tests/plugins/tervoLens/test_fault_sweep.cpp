// Every fault knob of the stand-in host, at every call it sees in a set-up and a render and at every call at once,
// with and without an error code, for inputs of no known depth, 8-bit, 16-bit and float: nothing crashes, no
// exception reaches the host, the ledger balances and the guards hold, and a frame reported as rendered is the
// frame a clean run renders.
#include <gtest/gtest.h>

#include <string>

#include "effect_fixture.h"

namespace {

struct RunResult {
    bool setUp = false;
    bool rendered = false;
    EH_Err renderCode = 0;
    std::string message;
    hostsim::Picture output;
};

RunResult runOnce(hostsim::Host& host, int32_t depth, bool hideDepth) {
    RunResult run;
    std::string error;
    run.setUp = host.setUp(&error);
    if (!run.setUp) return run;
    for (const auto& v : effect_test::lensOf("2-Parameter", "Apply distortion"))
        if (!host.setParam(v.first, v.second, &error)) return run;
    hostsim::FrameSetup setup = effect_test::layer(24, 16);
    setup.hideInputDepth = hideDepth;
    setup.originX = -3;
    setup.rowPadding = 8;
    auto frame = effect_test::chartFrame(host, hostsim::Chart::Smooth, setup, depth);
    run.rendered = host.render(*frame);
    run.renderCode = frame->renderCode;
    run.message = frame->message;
    run.output = host.output(*frame);
    return run;
}

} // namespace

TEST(FaultSweep, EveryKnobAtEveryCall) {
    hostsim::Host host;
    std::string error;
    ASSERT_TRUE(host.load(effect_test::kModule, &error)) << error;
    int runs = 0;
    for (int32_t depth : {0, 8, 16, 32}) {
        const bool hidden = depth == 0;
        const int32_t pixelDepth = hidden ? 16 : depth;
        host.faults().clear();
        host.ledger().clear();
        const RunResult clean = runOnce(host, pixelDepth, hidden);
        ASSERT_TRUE(clean.setUp);
        ASSERT_TRUE(host.ledger().balanced());
        int64_t calls[hostsim::kKnobCount];
        for (int k = 0; k < hostsim::kKnobCount; ++k) calls[k] = host.faults().calls(hostsim::Knob(k));
        for (int k = 0; k < hostsim::kKnobCount; ++k)
            for (int64_t nth = 0; nth <= calls[k]; ++nth) // 0: every call
                for (EH_Err code : {EH_Err(0), EH_Err(7)}) {
                    SCOPED_TRACE(std::string(hostsim::knobName(hostsim::Knob(k))) + " call " + std::to_string(nth) +
                                 " code " + std::to_string(code) + " depth " + std::to_string(depth));
                    host.faults().clear();
                    host.ledger().clear();
                    host.faults().add({hostsim::Knob(k), nth, code});
                    const RunResult run = runOnce(host, pixelDepth, hidden);
                    ++runs;
                    for (const std::string& p : host.ledger().problems()) ADD_FAILURE() << p;
                    EXPECT_TRUE(host.ledger().balanced());
                    if (run.rendered) {
                        EXPECT_TRUE(clean.rendered);
                        EXPECT_EQ(run.output.bytes, clean.output.bytes);
                    }
                }
    }
    EXPECT_GT(runs, 400);
}
