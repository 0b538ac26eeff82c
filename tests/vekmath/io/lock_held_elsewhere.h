// Another process holding a record lock on a file while a test writes it.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/child_exit.h"

namespace io_test {

// Another process that holds a write lock on `path` (`command`, F_SETLK or F_OFD_SETLK; `length` 0: to the end) for
// `seconds`, then ends with status 0: its pid once the lock is held, -1 where it could not be taken.
inline pid_t lock_held_elsewhere(const std::string& path, int command, off_t start, off_t length, unsigned seconds) {
    int locked[2];
    if (pipe(locked) != 0) return -1;
    const pid_t holder = fork();
    if (holder == 0) {
        close(locked[0]);
        const int fd = open(path.c_str(), O_RDWR);
        struct flock held = {};
        held.l_type = F_WRLCK;
        held.l_whence = SEEK_SET;
        held.l_start = start;
        held.l_len = length;
        if (fd < 0 || fcntl(fd, command, &held) != 0) test_child::child_exit(1);
        (void)!write(locked[1], "x", 1);
        sleep(seconds);
        test_child::child_exit(0);
    }
    close(locked[1]);
    char x;
    const bool held = holder > 0 && read(locked[0], &x, 1) == 1;
    close(locked[0]);
    if (holder > 0 && !held) waitpid(holder, nullptr, 0);
    return held ? holder : -1;
}

} // namespace io_test
