// A file rewritten whole from bytes made in memory, once its room is made sure of.
#include "vekmath/image/io/reserved_rewrite.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/write_verdict.h"
#include "vekmath/image/io/written_stream.h"

namespace vek_io {

namespace {

std::string unchanged(const WrittenFile& target) {
    return std::string("; ") + (*target.name() ? target.name() : "the file") + " was not changed";
}

// The file size limit of this process in bytes, or 0 when there is none.
uint64_t file_size_limit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return uint64_t(limit.rlim_cur);
}

std::string past_the_limit(uint64_t bytes) {
    const std::string size = bytes ? " of " + std::to_string(bytes) + " bytes" : std::string();
    return "the merged frame" + size + " passes the file size limit (ulimit -f: " +
           std::to_string(file_size_limit()) + " bytes)";
}

// Registers a failure whose errno is `why`, in words, and keeps `why` in the write verdict. Always 0.
int refuse_for(int why, const std::string& words, const char* name, const char* module, int line) {
    vek_write_verdict_set(why);
    vek_err_raise(name, VEK_ERR_WRITE, module, line, words.c_str());
    return 0;
}

// Why the file cannot take `bytes` bytes, in words, or empty when it can (as far as can be told).
std::string no_room_for(int why, uint64_t bytes) {
    const std::string needs = "the merged frame needs " + std::to_string(bytes) + " bytes";
    switch (why) {
    case ENOSPC: return "the disk is full: " + needs;
    case EDQUOT: return "the disk quota is used up: " + needs;
    case EFBIG: return file_size_limit() != 0 && bytes > file_size_limit()
                           ? past_the_limit(bytes)
                           : "the file cannot grow so large: " + needs;
    default: return needs + ", and its room could not be reserved: " + std::strerror(why);
    }
}

// Reserves `bytes` bytes of the regular file from its first byte without changing its length. 0 when reserved or
// when the file system keeps no reservations; else the errno.
int reserve(int fd, uint64_t bytes) {
    int result;
    do {
        result = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes));
    } while (result != 0 && errno == EINTR);
    if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return 0;
    return errno;
}

// The scratch file's bytes mapped for reading, unmapped at the end.
class MappedBytes {
public:
    MappedBytes(int fd, uint64_t size) : size_(size) {
        if (size != 0) bytes_ = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    }
    ~MappedBytes() {
        if (bytes_ != MAP_FAILED && bytes_) munmap(bytes_, size_t(size_));
    }
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;
    bool mapped() const { return size_ == 0 || bytes_ != MAP_FAILED; }
    const void* bytes() const { return bytes_; }

private:
    uint64_t size_;
    void* bytes_ = nullptr;
};

} // namespace

ScratchFile::~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool ScratchFile::open(const WrittenFile& target, const char* name, const char* module) {
    fd_ = memfd_create("merged frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd_ >= 0) return true;
    const int why = errno;
    return refuse_for(why, std::string("no file in memory for the merged frame: ") + std::strerror(why) +
                               unchanged(target),
                      name, module, __LINE__);
}

int scratch_not_made(const WrittenFile& target, const char* name, const char* module) {
    const int why = vek_write_verdict_get()->system_error;
    if (why == 0) { // the writer's own refusal, in its records
        vek_err_pass(name, module, __LINE__, (unchanged(target).c_str() + 2));
        return 0;
    }
    const std::string words =
        why == EFBIG ? past_the_limit(0) : std::string("the merged frame could not be made: ") + std::strerror(why);
    return refuse_for(why, words + unchanged(target), name, module, __LINE__);
}

int rewrite_from_scratch(const WrittenFile& target, const ScratchFile& scratch, const char* name,
                         const char* module) {
    struct stat made, st;
    if (fstat(scratch.fd(), &made) != 0 || fstat(target.fd, &st) != 0) {
        const int why = errno;
        return refuse_for(why, std::strerror(why) + unchanged(target), name, module, __LINE__);
    }
    // Nothing can change the bytes now: the mapping below can never lose its pages.
    fcntl(scratch.fd(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    const uint64_t bytes = uint64_t(made.st_size);
    const uint64_t limit = file_size_limit();
    if (limit != 0 && bytes > limit)
        return refuse_for(EFBIG, past_the_limit(bytes) + unchanged(target), name, module, __LINE__);
    const bool regular = S_ISREG(st.st_mode);
    if (regular && bytes != 0) {
        const int why = reserve(target.fd, bytes);
        if (why != 0) return refuse_for(why, no_room_for(why, bytes) + unchanged(target), name, module, __LINE__);
    }
    const MappedBytes source(scratch.fd(), bytes);
    if (!source.mapped() || ::lseek(target.fd, 0, SEEK_SET) != 0) {
        const int why = errno;
        return refuse_for(why, std::strerror(why) + unchanged(target), name, module, __LINE__);
    }
    // From here on a failure leaves the file written in part: said as such.
    bool written = write_fully(target.fd, source.bytes(), size_t(bytes)) == bytes; // keeps its own errno
    if (written && regular && uint64_t(st.st_size) > bytes && ftruncate(target.fd, off_t(bytes)) != 0) {
        vek_write_verdict_set(errno);
        written = false;
    }
    if (!written) {
        const int why = vek_write_verdict_get()->system_error;
        const std::string words = std::string(*target.name() ? target.name() : "the file") +
                                  " was written only in part: " + std::strerror(why ? why : EIO);
        vek_err_raise(name, VEK_ERR_WRITE, module, __LINE__, words.c_str());
        return 0;
    }
    return 1;
}

} // namespace vek_io
