// The file size limit a write is judged against, and a write's words for the room it did not have.
#include "vekmath/image/io/write_room.h"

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

std::string passes(const char* what, uint64_t bytes) {
    return std::string(what) + " of " + std::to_string(bytes) + " bytes passes";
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

bool within_size_limit(uint64_t reach, const std::string& lead, const char* file, const char* name,
                       const char* module) {
    if (reach <= file_size_limit()) return true;
    return refuse_write(EFBIG, past_the_limit(lead) + unchanged_words(file), name, module, __LINE__) != 0;
}

} // namespace vek_io
