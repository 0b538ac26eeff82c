// What a replaced file hands on to the file that replaces it: owner, group, permission bits and access ACL, as
// far as the caller may give them, and never more access to anyone than the replaced file gave.
#pragma once

#include <sys/stat.h>

#include <string>

namespace hostsim {

// A user's name, or "user N" for a number without one.
std::string userName(uid_t uid);

// Gives the caller's new file `to` (open for writing) the owner, group, mode and access ACL of the regular file
// `from` (any descriptor, an O_PATH one too; `fromStat` its status), as cp -p and sed -i keep them. The owner
// and group stay where the caller may give them (root both, a member of the group the group); a set-user or
// set-group bit goes with an owner or group not kept, and a group not kept has only what others had, in the
// mode and in the ACL's entry for the owning group. A file without an ACL leaves none on `to` (not the one the
// folder's default gave it). `note` says what could not stay, naming the file `name` ("" when all did). False
// with the reason when the permissions could not be read or given.
bool keepPermissions(int from, const struct stat& fromStat, int to, const std::string& name, std::string* note,
                     std::string* error);

} // namespace hostsim
