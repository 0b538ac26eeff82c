// Every fault knob of the stand-in host, at every call it sees in a set-up and a render and at every call at once,
// with and without an error code, for inputs of no known depth, 8-bit, 16-bit and float: nothing crashes, no
// exception reaches the host, the ledger balances and the guards hold, and a frame reported as rendered is the
// frame a clean run renders. Then every allocation that the effect or Qt makes in a render, refused in turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "allocation_faults.h"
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

// A refused allocation ends the render or leaves it as a clean run renders it; whatever it ends, every handle the
// host made is disposed and everything else taken is given back.
TEST(FaultSweep, EveryAllocationOfARender) {
    if (!effect_test::allocationFaultsAvailable()) GTEST_SKIP() << "allocations cannot be counted under this sanitizer";
    const std::initializer_list<const char*> effectCode = {"tervoLens.aex", "libQt5Core"};
    auto host = effect_test::loadedHost();
    effect_test::setParams(*host, effect_test::lensOf("2-Parameter", "Apply distortion"));
    hostsim::FrameSetup setup = effect_test::layer(24, 16);
    setup.originX = -3;
    setup.rowPadding = 8;
    auto frame = effect_test::chartFrame(*host, hostsim::Chart::Smooth, setup, 16);
    ASSERT_TRUE(host->render(*frame)); // what is built once is built
    int64_t allocations = 0;
    {
        effect_test::AllocationFaults counting(effectCode, 0);
        ASSERT_TRUE(host->render(*frame));
        allocations = counting.counted();
    }
    const hostsim::Picture clean = host->output(*frame);
    ASSERT_GT(allocations, 2); // at least the two images' records and their handle lists

    testing::internal::CaptureStderr(); // the image library reports each refusal it sees
    for (int64_t failing = 1; failing <= allocations; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(allocations));
        host->ledger().clear();
        bool rendered = false, refused = false;
        {
            effect_test::AllocationFaults faults(effectCode, failing);
            rendered = host->render(*frame);
            refused = faults.refused();
        }
        EXPECT_TRUE(refused);
        const hostsim::LedgerTotals totals = host->ledger().totals();
        EXPECT_EQ(totals.handlesDisposed, totals.handlesMade);
        for (const std::string& p : host->ledger().problems()) ADD_FAILURE() << p;
        EXPECT_TRUE(host->ledger().balanced());
        if (rendered) {
            EXPECT_EQ(host->output(*frame).bytes, clean.bytes);
        }
    }
    const std::string reports = testing::internal::GetCapturedStderr();
    if (HasFailure()) std::fputs(reports.c_str(), stderr);
}
