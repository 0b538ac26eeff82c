// The files reads open: a path's, and a caller's descriptor's, read from its first byte through a copy.
#include "vekmath/image/io/file_from_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/failure_countdown.h"
#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/reader_seeks.h"

namespace vek_io {

namespace {

// Opens files for reading, by path or through a duplicate of a caller's descriptor, asking one
// process-wide countdown first whether the open must fail. The stream form builds on the
// descriptor form and closes the duplicate itself if no stream comes of it. Failures of these two
// go to the thread's innermost CopyFailureWatch; watches are linked through outer_, so they must
// end in reverse order of construction, on their own thread.
thread_local CopyFailureWatch* t_watch = nullptr;
FailureCountdown g_failing_open;

bool injected_open_failure() { return g_failing_open.strikes(); }

} // namespace

FILE* open_for_reading(const char* path) { return injected_open_failure() ? nullptr : std::fopen(path, "rbe"); }

int descriptor_for_reading(const char* path) {
    return injected_open_failure() ? -1 : ::open(path, O_RDONLY | O_CLOEXEC);
}

CopyFailureWatch::CopyFailureWatch() : outer_(t_watch) { t_watch = this; }
CopyFailureWatch::~CopyFailureWatch() { t_watch = outer_; }

void CopyFailureWatch::note(int error) {
    // The first failure stands: after EMFILE, a later ENOMEM changes nothing. An errno of 0
    // becomes EIO, since 0 means no failure.
    if (t_watch && t_watch->failure_ == 0) t_watch->failure_ = error != 0 ? error : EIO;
}

int descriptor_from_start(int fd) {
    struct stat st;
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    int own = -1;
    // The rewind comes before the copy, so a failed seek leaves no descriptor to close.
    if (stat_descriptor(fd, &st) && (!S_ISREG(st.st_mode) || seek_descriptor(fd, 0, SEEK_SET) == 0))
        own = injected_open_failure() ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) CopyFailureWatch::note(errno);
    return own;
}

FILE* stream_from_start(int fd) {
    const int own = descriptor_from_start(fd);
    if (own < 0) return nullptr;
    // The copy already counted as one open: a countdown of 2 armed before the call strikes here.
    FILE* file = injected_open_failure() ? nullptr : fdopen(own, "rb");
    if (!file) {
        // Saved because close can change the errno the caller reads.
        const int why = errno;
        CopyFailureWatch::note(why);
        close(own);
        errno = why;
    }
    return file;
}

void raise_copy_failure(const char* func, const char* module, int line, const char* name, int error) {
    if (raise_unopened_without_memory(func, module, line, name, error)) return;
    const std::string words = (name && *name ? std::string(name) + ": " : std::string()) + std::strerror(error);
    vek_err_raise(func, VEK_ERR_OPEN_FILE, module, line, words.c_str(), error);
}

} // namespace vek_io

namespace vek_detail {
int64_t set_open_failure(int64_t countdown, int error) { return vek_io::g_failing_open.arm(countdown, error); }
} // namespace vek_detail
