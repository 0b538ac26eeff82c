// The readers' tells, seeks and sizes.
#include "vekmath/image/io/reader_seeks.h"

#include <unistd.h>

#include <cerrno>

#include "vekmath/image/io/failure_countdown.h"
#include "vekmath/image/io/read_failure.h"

namespace {

vek_io::FailureCountdown g_failing_seek;

bool injected_seek_failure() { return g_failing_seek.strikes(); }

} // namespace

namespace vek_detail {
int64_t set_seek_failure(int64_t countdown, int error) { return g_failing_seek.arm(countdown, error); }
} // namespace vek_detail

namespace vek_io {

// errno is cleared first: a stream made without a seek function fails without setting it.
long tell_stream(FILE* file) {
    errno = 0;
    if (injected_seek_failure()) return -1;
    const long at = std::ftell(file);
    // A stream with no descriptor under it (fopencookie) made without a seek function fails glibc's ftell with EBADF
    // or EIO, as a failed seek function would: such a stream is taken as one that cannot seek, as a pipe's ESPIPE
    // says, and read forward.
    if (at < 0 && fileno(file) < 0) errno = ESPIPE;
    return at;
}

bool seek_stream(FILE* file, long offset, int whence) {
    errno = 0;
    return !injected_seek_failure() && std::fseek(file, offset, whence) == 0;
}

off_t seek_descriptor(int fd, off_t offset, int whence) {
    errno = 0;
    return injected_seek_failure() ? off_t(-1) : lseek(fd, offset, whence);
}

bool stat_descriptor(int fd, struct stat* status) { return !injected_seek_failure() && fstat(fd, status) == 0; }

bool cannot_seek(int error) { return error == 0 || error == ESPIPE; }

bool note_seek_failure(int error) {
    if (cannot_seek(error)) return false;
    note_read_failure(error);
    return true;
}

} // namespace vek_io
