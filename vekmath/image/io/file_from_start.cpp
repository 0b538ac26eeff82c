// A caller's descriptor's file, read from its first byte through a copy of the descriptor.
#include "vekmath/image/io/file_from_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vek_io {

int descriptor_from_start(int fd) {
    struct stat st;
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_SET) != 0)) return -1;
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

FILE* stream_from_start(int fd) {
    const int own = descriptor_from_start(fd);
    if (own < 0) return nullptr;
    FILE* file = fdopen(own, "rb");
    if (!file) {
        const int why = errno;
        close(own);
        errno = why;
    }
    return file;
}

} // namespace vek_io
