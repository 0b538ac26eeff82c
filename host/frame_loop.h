// lenshost's frames: rendered through one reused frame (a pair of worlds) per thread, with progress as each ends,
// and what became of each in words.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/stand_in_host.h"

namespace hostsim {

// What became of one frame; the worlds themselves go on to the next.
struct FrameOutcome {
    int32_t time = 0;
    bool rendered = false;
    EH_Err preRenderCode = 0, renderCode = 0;
    std::string message, hostFailure;
    bool outOfMemory() const {
        return !hostFailure.empty() || preRenderCode == EH_ERR_OUT_OF_MEMORY || renderCode == EH_ERR_OUT_OF_MEMORY;
    }
};

// Only the frames that were not rendered keep their outcome, and the last frame its own: the run's memory does not
// grow with the frames that render.
struct FrameLoopResult {
    std::vector<FrameOutcome> failures; // the frames not rendered, by time
    FrameOutcome last;                  // the last frame's
    bool threadsRefused = false;        // the threads could not be started
};

// Renders frames 0 .. count-1, frame f on frames[f % frames.size()], each list of frames on a thread of its own.
// Unless quiet, prints progress lines (the first frame's, the last's and about one a second between) and the time
// per frame when there is more than one frame or a frame takes over a second.
FrameLoopResult renderFrames(Host& host, std::vector<std::unique_ptr<Frame>>& frames, int32_t count, bool quiet);

// Why a frame was not rendered, with what the parameters and the downsample factor suggest.
std::string whyNotRendered(const FrameOutcome& outcome, const Host& host, const FrameSetup& setup,
                           const std::string& frameWords);

// The frames not rendered, told once per reason: "frame at time T not rendered: WHY", or for a reason shared by
// several frames "frames at times 0 to 19 not rendered: WHY" (runs of times, in the order the reasons first came).
std::vector<std::string> notRenderedLines(const std::vector<FrameOutcome>& failures,
                                          const std::function<std::string(const FrameOutcome&)>& reasonOf);

} // namespace hostsim
