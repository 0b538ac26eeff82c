// Record locks on a file while a test writes it: another process holding one, and whether one is held.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "support/child_exit.h"

namespace io_test {

// Another process that holds a lock of `type` on `path` (`command`, F_SETLK or F_OFD_SETLK; `length` 0: to the end)
// for `seconds`, then ends with status 0: its pid once the lock is held, -1 where it could not be taken.
inline pid_t lock_held_elsewhere(const std::string& path, int command, off_t start, off_t length, double seconds,
                                 short type = F_WRLCK) {
    int locked[2];
    if (pipe(locked) != 0) return -1;
    const pid_t holder = fork();
    if (holder == 0) {
        close(locked[0]);
        const int fd = open(path.c_str(), O_RDWR);
        struct flock held = {};
        held.l_type = type;
        held.l_whence = SEEK_SET;
        held.l_start = start;
        held.l_len = length;
        if (fd < 0 || fcntl(fd, command, &held) != 0) test_child::child_exit(1);
        (void)!write(locked[1], "x", 1);
        const struct timespec held_for = {time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
        nanosleep(&held_for, nullptr);
        test_child::child_exit(0);
    }
    close(locked[1]);
    char x;
    const bool held = holder > 0 && read(locked[0], &x, 1) == 1;
    close(locked[0]);
    if (holder > 0 && !held) waitpid(holder, nullptr, 0);
    return held ? holder : -1;
}

// Whether a lock of any kind holds bytes of [start, start + length) of `path` (`length` 0: to the end), as a
// description of its own sees them: every lock but its own, the test process's classic locks among them.
inline bool span_locked(const std::string& path, off_t start = 0, off_t length = 0) {
    const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    const bool held = probe >= 0 && fcntl(probe, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    if (probe >= 0) close(probe);
    return held;
}

} // namespace io_test
