// A caller's descriptor's file, read from its first byte through a copy of the descriptor.
#include "vekmath/image/io/file_from_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/reader_seeks.h"

namespace vek_io {

namespace {

thread_local CopyFailureWatch* t_watch = nullptr;

} // namespace

CopyFailureWatch::CopyFailureWatch() : outer_(t_watch) { t_watch = this; }
CopyFailureWatch::~CopyFailureWatch() { t_watch = outer_; }

void CopyFailureWatch::note(int error) {
    if (t_watch && t_watch->failure_ == 0) t_watch->failure_ = error != 0 ? error : EIO;
}

int descriptor_from_start(int fd) {
    struct stat st;
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    int own = -1;
    if (fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || seek_descriptor(fd, 0, SEEK_SET) == 0))
        own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) CopyFailureWatch::note(errno);
    return own;
}

FILE* stream_from_start(int fd) {
    const int own = descriptor_from_start(fd);
    if (own < 0) return nullptr;
    FILE* file = fdopen(own, "rb");
    if (!file) {
        const int why = errno;
        CopyFailureWatch::note(why);
        close(own);
        errno = why;
    }
    return file;
}

void raise_copy_failure(const char* func, const char* module, int line, const char* name, int error) {
    const std::string words = (name && *name ? std::string(name) + ": " : std::string()) + std::strerror(error);
    vek_err_raise(func, VEK_ERR_OPEN_FILE, module, line, words.c_str(), error);
}

} // namespace vek_io
