// A system call that fails in this process from now on, as a file system or sandbox would fail it: a seccomp filter,
// which needs no privilege and cannot be taken back (for a child process only).
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cstddef>
#include <cstdint>

namespace io_test {

// Makes every call of system call `number` (__NR_...) fail with `error`; where `argument` is 0-5, only the calls whose
// argument of that index (its low 32 bits) is `value`, as fcntl's command. False where the architecture is not one the
// filter knows, or no filter can be set.
inline bool fail_system_call(uint32_t number, int error, int argument = -1, uint32_t value = 0) {
#if defined(__x86_64__)
    constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    const bool by_argument = argument >= 0 && argument < 6;
    const uint8_t past_argument = by_argument ? 0 : 2; // the jump from the number's test to the argument's, or past it
    const uint32_t at = offsetof(seccomp_data, args) + uint32_t(by_argument ? argument : 0) * sizeof(uint64_t);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, past_argument, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, at), // little-endian: the low half first
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (uint32_t(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace io_test
