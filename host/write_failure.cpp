// Failed writes in words.
#include "host/write_failure.h"

#include <cerrno>
#include <cstring>

namespace hostsim {

std::string writeFailureReason(int systemError) {
    switch (systemError) {
    // Handled apart because strerror(0) would give words for success.
    case 0: return "";
    case ENOSPC:
    case EDQUOT: return "the disk is full";
    case EFBIG: return "the file is larger than this system allows";
    // The returned string copies the text, which a later strerror call may overwrite.
    default: return std::strerror(systemError);
    }
}

} // namespace hostsim
