// Frames rendered on eight threads at once through one loaded module, the very first ones right after set-up,
// equal the same frames rendered one after another; unloading and loading the module again renders the same.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "effect_fixture.h"

namespace {

// Eight workers with four frames each give 32 frames, at times 0 to 31.
constexpr int kThreads = 8;
constexpr int kFramesPerThread = 4;

// Differing lenses over time: every frame its own type, coefficient, centre and operation.
void setLensesOverTime(hostsim::Host& host) {
    effect_test::setParams(host, {{"FilmBackWidth", "36"}, {"FilmBackHeight", "24"}, {"Size mode", "Comp size"}});
    const char* types[] = {"1-Parameter", "2-Parameter", "1-Parameter Inv", "Anamorphic"};
    for (int t = 0; t < kThreads * kFramesPerThread; ++t) {
        // The cycles of 4 types, 7 coefficients and 5 centres repeat together only after 4 * 7 * 5
        // = 140 steps, so no two of the 32 frames share a lens. A frame rendered with another
        // frame's parameters therefore has a chance to show in the pixels.
        const std::string k = std::to_string(-0.12 + 0.01 * (t % 7));
        effect_test::setParams(host,
                               {{"Type", types[t % 4]},
                                {"RadialK1", k},
                                {"RadialK2", "0.02"},
                                {"CXX", k},
                                {"CYY", "-0.05"},
                                {"ImageCentreX", std::to_string(0.45 + 0.01 * (t % 5))},
                                {"Operation", t % 2 ? "Apply distortion" : "Remove distortion"}},
                               t);
    }
}

struct Rendered {
    bool ok;
    std::string message;
    std::vector<uint8_t> bytes;
};

std::vector<std::unique_ptr<hostsim::Frame>> frames(hostsim::Host& host) {
    std::vector<std::unique_ptr<hostsim::Frame>> list;
    for (int t = 0; t < kThreads * kFramesPerThread; ++t) {
        hostsim::FrameSetup setup = effect_test::layer(48, 32);
        setup.time = t;
        // Both hosts get their frames from here, so frame i means the same input in each run.
        // Every third frame, 11 of the 32, passes 32 instead of 16.
        list.push_back(effect_test::chartFrame(host, hostsim::Chart::Grid, setup, t % 3 == 0 ? 32 : 16));
    }
    return list;
}

// Call this only after rendering has finished, since it copies the flag, message and output bytes
// of each frame.
std::vector<Rendered> results(hostsim::Host& host, const std::vector<std::unique_ptr<hostsim::Frame>>& list) {
    std::vector<Rendered> out;
    for (const auto& f : list) out.push_back({f->rendered(), f->message, host.output(*f).bytes});
    return out;
}

} // namespace

TEST(Threads, ConcurrentFramesEqualSerialFrames) {
    auto threaded = effect_test::loadedHost();
    setLensesOverTime(*threaded);
    auto threadedFrames = frames(*threaded);
    std::vector<std::thread> workers;
    for (int w = 0; w < kThreads; ++w)
        workers.emplace_back([&, w] {
            // Worker w steps by the thread count: worker 3 renders frames 3, 11, 19 and 27. Each
            // frame belongs to one thread and the list itself does not change, so the workers need
            // no lock around it.
            for (int f = w; f < kThreads * kFramesPerThread; f += kThreads)
                threaded->render(*threadedFrames[size_t(f)]);
        });
    // The ledger and the outputs may be read only after every worker has ended; destroying a
    // thread that was not joined would also end the program.
    for (auto& w : workers) w.join();
    EXPECT_TRUE(threaded->ledger().balanced());

    auto serial = effect_test::loadedHost();
    setLensesOverTime(*serial);
    auto serialFrames = frames(*serial);
    for (auto& f : serialFrames) serial->render(*f);
    const auto a = results(*threaded, threadedFrames), b = results(*serial, serialFrames);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].ok, b[i].ok) << i;
        EXPECT_EQ(a[i].message, b[i].message) << i;
        EXPECT_EQ(a[i].bytes, b[i].bytes) << i;
    }
    // Every checkout answered at the frame's own time.
    for (const hostsim::ParamCheckout& c : threaded->ledger().checkouts()) {
        EXPECT_EQ(c.timeStep, hostsim::Host::kTimeStep);
        EXPECT_EQ(c.timeScale, hostsim::Host::kTimeScale);
    }
}

TEST(Reload, UnloadAndLoadAgainRendersTheSame) {
    // One host serves both rounds, so anything that outlives the unloading meets the second
    // loading.
    hostsim::Host host;
    std::vector<Rendered> first;
    for (int round = 0; round < 2; ++round) {
        std::string error;
        ASSERT_TRUE(host.load(effect_test::kModule, &error)) << error;
        ASSERT_TRUE(host.setUp(&error)) << error;
        effect_test::setParams(host, effect_test::lensOf("1-Parameter", "Apply distortion"));
        auto frame = effect_test::chartFrame(host, hostsim::Chart::Grid, effect_test::layer(40, 30), 16);
        host.render(*frame);
        // Copied out here, because the frame and then the module go away before the next round
        // compares.
        const Rendered r{frame->rendered(), frame->message, host.output(*frame).bytes};
        if (round == 0) {
            first.push_back(r);
        } else {
            EXPECT_EQ(r.ok, first[0].ok);
            EXPECT_EQ(r.message, first[0].message);
            EXPECT_EQ(r.bytes, first[0].bytes);
        }
        frame.reset();
        host.unload();
    }
    // The ledger covers both rounds, so something left open in either one shows here.
    EXPECT_TRUE(host.ledger().balanced());
}
