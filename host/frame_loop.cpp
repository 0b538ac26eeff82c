// Rendering lenshost's frames and putting their failures in words.
#include "host/frame_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "host/param_listing.h"

namespace hostsim {

namespace {

// Renders a run of frames on one or more threads and turns the failures into text. renderFrames
// gives each thread its own Frame and a fixed share of the frame numbers; the threads meet only
// under a mutex, where they record outcomes and print progress. whyNotRendered words a single
// outcome, and notRenderedLines gathers outcomes that share a reason into one line, taking the
// wording from a function its caller passes in.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string oneLine(const std::string& text) {
    std::string squeezed;
    for (char c : text) {
        if (c == '\n' || c == '\r') c = ' ';
        // Line breaks have become blanks by now, so a blank after a blank is dropped: "a", CR, LF,
        // "b" comes out as "a b".
        if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += c;
    }
    return squeezed;
}

bool positive(const EH_Ratio& r) { return r.num > 0 && r.den > 0; }

} // namespace

FrameLoopResult renderFrames(Host& host, std::vector<std::unique_ptr<Frame>>& frames, int32_t count, bool quiet) {
    FrameLoopResult result;
    const int32_t threads = int32_t(frames.size());
    std::mutex progressMutex;
    int32_t done = 0;
    const auto start = std::chrono::steady_clock::now();
    // The first and the last frame's line, and between them about one a second: a long run stays readable.
    auto lastLine = start - std::chrono::seconds(1);
    // Runs on several threads at once: `frame` belongs to this thread alone, while result, done
    // and lastLine are shared and touched only under progressMutex.
    auto renderEvery = [&](int32_t t) {
        Frame& frame = *frames[size_t(t)];
        // Each thread strides by the number of threads: with 3 threads and 8 frames, thread 1
        // renders frames 1, 4 and 7.
        for (int32_t f = t; f < count; f += threads) {
            const auto began = std::chrono::steady_clock::now();
            FrameOutcome out;
            // Set before the try, so that a frame that runs out of memory still carries its time.
            frame.setup.time = out.time = f * Host::kTimeStep;
            try {
                out.rendered = host.render(frame) && frame.rendered();
                out.preRenderCode = frame.preRenderCode, out.renderCode = frame.renderCode;
                out.message = frame.message, out.hostFailure = frame.hostFailure;
            } catch (const std::bad_alloc&) {
                // Caught here because an exception leaving a worker thread would end the program;
                // the thread goes on to its next frame.
                out.hostFailure = "not enough memory";
            }
            const double ms = millisecondsSince(began);
            std::lock_guard<std::mutex> lock(progressMutex);
            ++done;
            // Chosen by frame number, not by which frame finishes last, and kept even when that
            // frame failed.
            if (f == count - 1) result.last = out;
            if (!out.rendered) result.failures.push_back(out);
            const auto now = std::chrono::steady_clock::now();
            // A lone frame gets a line only when it took more than a second.
            if (!quiet && (count > 1 || ms > 1000) && (done == count || now - lastLine >= std::chrono::seconds(1))) {
                lastLine = now;
                std::fprintf(stderr, "lenshost: frame %d/%d (time %d) %s in %.1f ms\n", done, count, out.time,
                             out.rendered ? "rendered" : "failed", ms);
            }
        }
    };
    if (threads == 1) {
        renderEvery(0);
    } else {
        std::vector<std::thread> workers;
        try {
            for (int32_t t = 0; t < threads; ++t) workers.emplace_back(renderEvery, t);
        } catch (const std::system_error&) {
            result.threadsRefused = true;
        }
        // Threads that did start are joined even when a later one was refused, since destroying a
        // joinable std::thread terminates the program. They finish their whole share first.
        for (std::thread& w : workers) w.join();
        if (result.threadsRefused) return result;
        // Threads add failures in the order they finish; sorting by time puts neighbouring frames
        // side by side, which notRenderedLines needs to join them into runs.
        std::sort(result.failures.begin(), result.failures.end(),
                  [](const FrameOutcome& a, const FrameOutcome& b) { return a.time < b.time; });
    }
    const double seconds = millisecondsSince(start) / 1000;
    if (!quiet && (count > 1 || seconds > 1))
        std::fprintf(stderr, "lenshost: %d frame%s in %.2f s, %.1f ms per frame\n", count, count > 1 ? "s" : "",
                     seconds, seconds * 1000 / count);
    return result;
}

std::string whyNotRendered(const FrameOutcome& f, const Host& host, const FrameSetup& setup,
                           const std::string& frameWords) {
    // The host's own failure comes first and hides whatever codes and message the effect gave.
    if (!f.hostFailure.empty()) return f.hostFailure;
    if (f.outOfMemory()) return "not enough memory to render a " + frameWords + " frame";
    // A pre-render code wins over a render code: 3 from pre-render gives "pre-render answered 3"
    // plus the note on refused parameters. With both zero, the text says that the effect reported
    // an error.
    const EH_Err code = f.preRenderCode ? f.preRenderCode : f.renderCode;
    std::string why = code ? std::string(f.preRenderCode ? "pre-render" : "render") + " answered " +
                                 std::to_string(code)
                           : "the effect reported an error";
    if (code == EH_ERR_BAD_PARAMETER) why += " (a parameter or the downsample factor refused)";
    if (!f.message.empty()) why += ": \"" + oneLine(f.message) + "\"";
    if (!positive(setup.downsampleX) || !positive(setup.downsampleY))
        why += "; the downsample factor " + std::to_string(setup.downsampleX.num) + "/" +
               std::to_string(setup.downsampleX.den) + "," + std::to_string(setup.downsampleY.num) + "/" +
               std::to_string(setup.downsampleY.den) + " is not a positive fraction";
    for (const std::string& hint : failureHints(host.definitions())) why += "; likely cause: " + hint;
    return why;
}

// Lines come in the order in which their reasons first appear. Times 0, 1, 2 and 5 with one reason
// give "frames at times 0 to 2, 5 not rendered: ...".
std::vector<std::string> notRenderedLines(const std::vector<FrameOutcome>& outcomes,
                                          const std::function<std::string(const FrameOutcome&)>& reasonOf) {
    struct Told {
        std::string reason;
        std::vector<std::pair<int32_t, int32_t>> runs; // first and last time of each run of frames
        size_t frames = 0;
    };
    std::vector<Told> told;
    for (size_t f = 0; f < outcomes.size(); ++f) {
        const FrameOutcome& o = outcomes[f];
        if (o.rendered) continue;
        const std::string reason = reasonOf(o);
        auto same = std::find_if(told.begin(), told.end(), [&](const Told& t) { return t.reason == reason; });
        // insert returns the new element's place, so `same` is valid from here on even if the
        // vector had to move its elements.
        if (same == told.end()) same = told.insert(told.end(), Told{reason, {}, 0});
        // A run goes on from the frame before this one (times count up by one).
        if (!same->runs.empty() && same->runs.back().second == o.time - 1)
            same->runs.back().second = o.time;
        else
            same->runs.emplace_back(o.time, o.time);
        ++same->frames;
    }
    std::vector<std::string> lines;
    for (const Told& t : told) {
        std::string times;
        for (const auto& run : t.runs)
            times += (times.empty() ? "" : ", ") + std::to_string(run.first) +
                     (run.second != run.first ? " to " + std::to_string(run.second) : "");
        lines.push_back((t.frames == 1 ? "frame at time " : "frames at times ") + times + " not rendered: " + t.reason);
    }
    return lines;
}

} // namespace hostsim
