// Why a write failed, in words a user can act on, from the errno of the call that failed: one wording for every
// file the host writes, through the library's writers or its own.
#pragma once

#include <string>

namespace hostsim {

// A full disk or quota, the size limit, or the system's own words; "" for 0 (nothing failed in the system).
std::string writeFailureReason(int systemError);

} // namespace hostsim
