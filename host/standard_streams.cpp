// Standard descriptors held from the start, and standard output and error checked at the end.
#include "host/standard_streams.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/write_failure.h"
#include "vekmath/image/io/write_verdict.h"
#include "vekmath/image/io/written_stream.h"

namespace hostsim {

namespace {

int g_firstOutputFailure = 0; // errno of the first write to standard output that failed
bool g_closedAtStart[3] = {};  // the standard descriptors given /dev/null at the start

// coreutils' close_stream: a stream fails when a write to it failed before, or its close fails, unless the close
// failed only because the descriptor was closed all along and nothing was waiting to go out. `error` takes the
// close's errno.
bool closeStream(FILE* stream, int* error) {
    const bool pending = __fpending(stream) != 0, failedBefore = std::ferror(stream) != 0;
    errno = 0;
    const bool closeFailed = std::fclose(stream) != 0;
    *error = closeFailed ? errno : 0;
    return !failedBefore && (!closeFailed || (!pending && *error == EBADF));
}

} // namespace

bool openClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is this one: those below it are open by now.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (opened < 0) return false;
        if (opened > STDERR_FILENO) {
            close(opened);
            break;
        }
        g_closedAtStart[opened] = true;
    }
    return true;
}

bool closedAtStart(int fd) { return fd >= STDIN_FILENO && fd <= STDERR_FILENO && g_closedAtStart[fd]; }

void printOut(const std::string& text) {
    // The library's stream call keeps why it failed in the write verdict, whether the bytes or a flush did.
    vek_write_verdict_begin();
    if (!vek_io::put_bytes(stdout, text.data(), text.size()) && g_firstOutputFailure == 0)
        g_firstOutputFailure = vek_write_verdict_get()->system_error;
}

bool closeStandardOutput(std::string* why) {
    int error = 0;
    if (closeStream(stdout, &error)) return true;
    const int reason = g_firstOutputFailure != 0 ? g_firstOutputFailure : error;
    *why = "cannot write standard output" + (reason != 0 ? ": " + writeFailureReason(reason) : "");
    return false;
}

bool closeStandardError() {
    int error = 0;
    return closeStream(stderr, &error);
}

} // namespace hostsim
