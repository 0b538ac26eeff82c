// Under ThreadSanitizer, OpenCV's loops run on the thread that calls them: its pool's threads hand work over
// inside a library the sanitizer does not see, which it would take for races. The oracles' results are the same.
#include <opencv2/core/utility.hpp>

namespace {

const bool on_calling_thread = [] {
    cv::setNumThreads(1);
    return true;
}();

} // namespace
