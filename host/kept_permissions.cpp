// Owner, group, mode and access ACL carried from a replaced file to its replacement, through libacl.
#include "host/kept_permissions.h"
#include "host/quoted_name.h"

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hostsim {

namespace {

class Acl {
public:
    explicit Acl(acl_t acl = nullptr) : m_acl(acl) {}
    ~Acl() {
        if (m_acl) acl_free(m_acl);
    }
    Acl(const Acl&) = delete;
    Acl& operator=(const Acl&) = delete;
    acl_t get() const { return m_acl; }
    void reset(acl_t acl) {
        if (m_acl) acl_free(m_acl);
        m_acl = acl;
    }

private:
    acl_t m_acl;
};

std::string groupName(gid_t gid) {
    const struct group* entry = getgrgid(gid);
    return entry ? entry->gr_name : "group " + std::to_string(gid);
}

// The access ACL of `fd` when it says more than the mode, else none. libacl reads ACLs by name or from a
// descriptor opened for reading; /proc's link for the descriptor names the very file, whatever it was opened as.
bool extendedAcl(int fd, Acl* acl, std::string* error) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    acl->reset(acl_get_file(self.c_str(), ACL_TYPE_ACCESS));
    if (!acl->get()) {
        if (errno == ENOTSUP || errno == ENOSYS) return true; // a file system without ACLs: the mode says all
        *error = std::strerror(errno);
        return false;
    }
    const int equivalent = acl_equiv_mode(acl->get(), nullptr);
    if (equivalent < 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (equivalent == 0) acl->reset(nullptr);
    return true;
}

// The entry of `tag` in `acl` (one of the entries every ACL has), or null.
acl_entry_t entryOf(acl_t acl, acl_tag_t tag) {
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t found;
        if (acl_get_tag_type(entry, &found) == 0 && found == tag) return entry;
    }
    return nullptr;
}

// An entry's permissions as mode bits (read 4, write 2, execute 1); every bit when there is no such entry.
mode_t bitsOf(acl_entry_t entry) {
    acl_permset_t set;
    if (!entry || acl_get_permset(entry, &set) != 0) return 7;
    return mode_t((acl_get_perm(set, ACL_READ) == 1 ? 4 : 0) | (acl_get_perm(set, ACL_WRITE) == 1 ? 2 : 0) |
                  (acl_get_perm(set, ACL_EXECUTE) == 1 ? 1 : 0));
}

bool setBits(acl_entry_t entry, mode_t bits) {
    acl_permset_t set;
    if (acl_get_permset(entry, &set) != 0 || acl_clear_perms(set) != 0) return false;
    if (((bits & 4) && acl_add_perm(set, ACL_READ) != 0) || ((bits & 2) && acl_add_perm(set, ACL_WRITE) != 0) ||
        ((bits & 1) && acl_add_perm(set, ACL_EXECUTE) != 0))
        return false;
    return acl_set_permset(entry, set) == 0;
}

} // namespace

std::string userName(uid_t uid) {
    const struct passwd* entry = getpwuid(uid);
    return entry ? entry->pw_name : "user " + std::to_string(uid);
}

bool keepPermissions(int from, const struct stat& fromStat, int to, const std::string& name, std::string* note,
                     std::string* error) {
    note->clear();
    Acl acl;
    if (!extendedAcl(from, &acl, error)) {
        *error = "its permissions could not be read: " + *error;
        return false;
    }
    // Owner and group at once where the caller may (root); else the group alone (a member of it may). Not being
    // allowed is no failure: the file is then the caller's, as any new file would be.
    if (fchown(to, fromStat.st_uid, fromStat.st_gid) != 0) (void)!fchown(to, uid_t(-1), fromStat.st_gid);
    struct stat now;
    if (fstat(to, &now) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    const bool ownerKept = now.st_uid == fromStat.st_uid, groupKept = now.st_gid == fromStat.st_gid;
    mode_t mode = fromStat.st_mode & 07777;
    if (!ownerKept) mode &= ~mode_t(S_ISUID);
    if (!groupKept) mode &= ~mode_t(S_ISGID);
    if (acl.get()) {
        // With an ACL the mode's group bits are its mask, which names users and groups too: a group not kept is
        // narrowed in its own entry, to what others had.
        acl_entry_t group = entryOf(acl.get(), ACL_GROUP_OBJ);
        const mode_t groupBits = bitsOf(group) & (groupKept ? 7 : bitsOf(entryOf(acl.get(), ACL_OTHER)));
        if (!group || !setBits(group, groupBits)) {
            *error = "its ACL could not be copied";
            return false;
        }
    } else if (!groupKept) {
        mode = (mode & ~mode_t(S_IRWXG)) | (mode & S_IRWXG & ((mode & S_IRWXO) << 3));
    }
    // The new file may carry the ACL the folder's default gave it: the old file's, or none, takes its place.
    if (!acl.get() && acl_extended_fd(to) == 1) acl.reset(acl_from_mode(mode));
    // The ACL before the mode: a mode given first would widen the mask over the entries a folder's default gave
    // the new file. The ACL sets the permission bits (the group's as its mask); the mode adds the set-ID and
    // sticky bits, and is the old file's own, which its ACL matches.
    if (acl.get() && acl_set_fd(to, acl.get()) != 0) {
        *error = "its ACL could not be given to the new file: " + std::string(std::strerror(errno));
        return false;
    }
    if (fchmod(to, mode) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (!ownerKept)
        *note = quotedName(name) + " now belongs to " + userName(now.st_uid) + ", not to " + userName(fromStat.st_uid) +
                ": only root may give a file to another user";
    if (!groupKept)
        *note += (note->empty() ? quotedName(name) + ":" : ";") + " its group is now " + groupName(now.st_gid) +
                 ", not " + groupName(fromStat.st_gid) +
                 " (you are not a member), and the group has only the permissions others have";
    return true;
}

} // namespace hostsim
