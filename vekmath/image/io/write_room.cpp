// The file size limit and the seals a write is judged against, and a write's words for the room it did not have.
#include "vekmath/image/io/write_room.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "vekmath/common/vek_err.h"

namespace vek_io {

namespace {

// `lead` names what passes the limit, and how far it reaches ("the merged frame of N bytes passes").
std::string past_the_limit(const std::string& lead) {
    return lead + " the file size limit (ulimit -f: " + std::to_string(file_size_limit()) +
           " bytes): " + std::strerror(EFBIG);
}

// "WHAT of N bytes passes": what passes the limit, and how far it reaches.
std::string passes(const char* what, uint64_t bytes) {
    return std::string(what) + " of " + std::to_string(bytes) + " bytes passes";
}

// The seals that forbid a change of a memfd's bytes: one sealed against future writes keeps the mappings it had,
// and takes no write either.
#ifdef F_SEAL_FUTURE_WRITE
constexpr int kSealsAgainstWrites = F_SEAL_WRITE | F_SEAL_FUTURE_WRITE;
#else
constexpr int kSealsAgainstWrites = F_SEAL_WRITE;
#endif

// The seals of the file: 0 for a file that takes none (EINVAL: a file other than a memfd). A memfd made without
// MFD_ALLOW_SEALING reports F_SEAL_SEAL alone, which forbids no change.
int seals_of(int fd) {
    const int seals = fcntl(fd, F_GET_SEALS);
    return seals < 0 ? 0 : seals;
}

// Why the file's seals forbid the change, in words; empty when they do not.
std::string sealed_words(int seals, const FileChange& change) {
    const std::string bytes = std::to_string(change.new_size), old = std::to_string(change.old_size);
    if ((seals & kSealsAgainstWrites) && change.reach > 0)
        return std::string(change.what) + " cannot be written: the file is sealed against writing (" +
               ((seals & F_SEAL_WRITE) ? "F_SEAL_WRITE" : "F_SEAL_FUTURE_WRITE") + ")";
    if ((seals & F_SEAL_SHRINK) && change.empties_first && change.old_size > 0)
        return std::string(change.what) + " is written into the emptied file (the descriptor is open for appending), " +
               "and the file of " + old + " bytes is sealed against shrinking (F_SEAL_SHRINK)";
    if ((seals & F_SEAL_SHRINK) && change.new_size < change.old_size)
        return std::string(change.what) + " of " + bytes + " bytes would make the file of " + old +
               " bytes shorter, and it is sealed against shrinking (F_SEAL_SHRINK)";
    if ((seals & F_SEAL_GROW) && change.empties_first && change.new_size > 0)
        return std::string(change.what) + " is written into the emptied file (the descriptor is open for appending), " +
               "and the file is sealed against growing (F_SEAL_GROW)";
    if ((seals & F_SEAL_GROW) && change.new_size > change.old_size)
        return std::string(change.what) + " of " + bytes + " bytes would make the file of " + old +
               " bytes longer, and it is sealed against growing (F_SEAL_GROW)";
    return "";
}

} // namespace

uint64_t file_size_limit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoSizeLimit;
    return uint64_t(limit.rlim_cur);
}

std::string write_failure_words(int why) {
    switch (why) {
    case ENOSPC: return std::string("the disk is full: ") + std::strerror(why);
    case EDQUOT: return std::string("the disk quota is used up: ") + std::strerror(why);
    case EFBIG:
        return file_size_limit() != kNoSizeLimit ? past_the_limit("the file passes")
                                                 : std::string("the file cannot grow so large: ") + std::strerror(why);
    default: return std::strerror(why ? why : EIO);
    }
}

std::string no_room_for(int why, const char* what, uint64_t bytes) {
    const std::string needs = std::string(what) + " needs " + std::to_string(bytes) + " bytes";
    switch (why) {
    case ENOSPC: return "the disk is full: " + needs;
    case EDQUOT: return "the disk quota is used up: " + needs;
    case EFBIG: return bytes > file_size_limit() ? past_the_limit(passes(what, bytes))
                                                 : "the file cannot grow so large: " + needs;
    default: return needs + ", and its room could not be made sure of: " + std::strerror(why);
    }
}

std::string unchanged_words(const char* file) {
    return std::string("; ") + (*file ? file : "the file") + " was not changed";
}

int refuse_write(int why, const std::string& words, const char* name, const char* module, int line) {
    vek_write_verdict_set(why);
    vek_err_raise(name, VEK_ERR_WRITE, module, line, words.c_str());
    return 0;
}

bool change_allowed(int fd, const FileChange& change, const char* file, const char* name, const char* module) {
    if (change.reach > file_size_limit()) {
        const std::string lead =
            change.in_place
                ? std::string(change.what) + " reach byte " + std::to_string(change.reach) + " of the file, past"
                : passes(change.what, change.reach);
        return refuse_write(EFBIG, past_the_limit(lead) + unchanged_words(file), name, module, __LINE__) != 0;
    }
    const std::string sealed = sealed_words(seals_of(fd), change);
    if (sealed.empty()) return true;
    return refuse_write(EPERM, sealed + ": " + std::strerror(EPERM) + unchanged_words(file), name, module,
                        __LINE__) != 0;
}

bool sealed_against_change(int fd) {
    return (seals_of(fd) & (kSealsAgainstWrites | F_SEAL_GROW | F_SEAL_SHRINK)) != 0;
}

} // namespace vek_io
