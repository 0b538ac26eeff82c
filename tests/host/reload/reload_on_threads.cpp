// Loads the effect module, sets its parameters up on one thread and renders on others, unloads it while those
// threads live on, then does it all again, in a process of its own: a crash as a thread ends or at exit ends the
// program. Exit status 0 when every step answered as it should and the module stayed resident after each unload.
#include <dlfcn.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/stand_in_host.h"

namespace {

constexpr int kRenderThreads = 4;

// Work done on threads that, once done, wait for the module's unloading before they end.
class Threads {
public:
    void start(const std::function<std::string()>& work) {
        m_threads.emplace_back([this, work] {
            const std::string failure = work();
            std::unique_lock<std::mutex> hold(m_lock);
            if (!failure.empty()) m_failures.push_back(failure);
            ++m_done;
            m_changed.notify_all();
            m_changed.wait(hold, [this] { return m_unloaded; });
        });
    }
    void waitUntilDone() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_done == m_threads.size(); });
    }
    // Lets the threads end, and answers their failures.
    std::vector<std::string> end() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_unloaded = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_threads) t.join();
        return m_failures;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    size_t m_done = 0;
    bool m_unloaded = false;
    std::vector<std::string> m_failures;
    std::vector<std::thread> m_threads;
};

std::string setUp(hostsim::Host& host) {
    std::string error;
    if (!host.setUp(&error)) return "set-up: " + error;
    for (const auto& v : std::vector<std::pair<const char*, const char*>>{
             {"Type", "1-Parameter"}, {"RadialK1", "-0.1"}, {"FilmBackWidth", "36"}, {"FilmBackHeight", "24"},
             {"Size mode", "Comp size"}, {"Operation", "Apply distortion"}})
        if (!host.setParam(v.first, v.second, &error)) return std::string(v.first) + ": " + error;
    return std::string();
}

std::string render(hostsim::Host& host, int32_t time) {
    hostsim::FrameSetup setup;
    setup.layerWidth = 16;
    setup.layerHeight = 12;
    setup.time = time;
    std::string error;
    std::unique_ptr<hostsim::Frame> frame = host.prepareFrame(setup, 16, 12, 8, &error);
    if (!frame) return "frame: " + error;
    host.render(*frame);
    return frame->rendered() ? std::string() : "render: " + frame->message + frame->hostFailure;
}

// Loaded, set up on one thread, rendered on others and unloaded while they all live; then still resident.
bool loadUseAndUnload(hostsim::Host& host, const char* module) {
    std::string error;
    if (!host.load(module, &error)) {
        std::fprintf(stderr, "load: %s\n", error.c_str());
        return false;
    }
    Threads setUpThread, renderThreads;
    setUpThread.start([&host] { return setUp(host); });
    setUpThread.waitUntilDone();
    for (int32_t t = 0; t < kRenderThreads; ++t) renderThreads.start([&host, t] { return render(host, t); });
    renderThreads.waitUntilDone();
    host.unload();
    void* resident = dlopen(module, RTLD_NOW | RTLD_NOLOAD);
    if (resident) dlclose(resident);
    else std::fprintf(stderr, "the module is gone after dlclose\n");

    std::vector<std::string> failures = setUpThread.end();
    for (const std::string& f : renderThreads.end()) failures.push_back(f);
    for (const std::string& f : failures) std::fprintf(stderr, "%s\n", f.c_str());
    return resident && failures.empty();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: reload_on_threads MODULE\n");
        return 2;
    }
    hostsim::Host host;
    for (int round = 0; round < 2; ++round)
        if (!loadUseAndUnload(host, argv[1])) return 1;
    for (const std::string& p : host.ledger().problems()) std::fprintf(stderr, "ledger: %s\n", p.c_str());
    return host.ledger().balanced() ? 0 : 1;
}
