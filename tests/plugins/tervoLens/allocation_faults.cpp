// The replaced allocation functions of the effect's test program and the counter behind them. A request is
// told apart by the address it was called from, so that the effect's own requests (inline container code, the
// image library inside the module) and Qt's can fail while the host's never do.
#include "allocation_faults.h"

#include <link.h>
#include <sys/auxv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define EFFECT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EFFECT_TEST_ASAN 1
#endif
#endif
// clang's AddressSanitizer, linked into the program, starts only after the dynamic linker has called the replaced
// functions, and then fails on a block they handed out: there, as under ThreadSanitizer, nothing is counted.
#if defined(__SANITIZE_THREAD__)
#define EFFECT_TEST_NO_COUNTING 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(address_sanitizer)
#define EFFECT_TEST_NO_COUNTING 1
#endif
#endif

namespace {

struct CodeRange {
    uintptr_t begin;
    uintptr_t end;
};

// The replaced functions run before the sanitizer has its shadow memory, while the program loads: they and the
// state they read go unchecked, and plain builtins stand in for std::atomic, whose inline functions would not.
#define EFFECT_TEST_UNCHECKED __attribute__((no_sanitize("address", "undefined")))

constexpr int kMaxRanges = 16;
CodeRange g_ranges[kMaxRanges];
int g_rangeCount = 0;
bool g_armed = false;
int64_t g_counted = 0;
int64_t g_failing = 0;
bool g_refused = false;

struct Search {
    std::initializer_list<const char*> objects;
};

int collectRanges(dl_phdr_info* info, size_t, void* data) {
    const auto* search = static_cast<const Search*>(data);
    if (!info->dlpi_name) return 0;
    bool wanted = false;
    for (const char* object : search->objects) wanted = wanted || std::strstr(info->dlpi_name, object);
    if (!wanted) return 0;
    for (int i = 0; i < info->dlpi_phnum && g_rangeCount < kMaxRanges; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
        const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        g_ranges[g_rangeCount++] = {begin, begin + segment.p_memsz};
    }
    return 0;
}

[[maybe_unused]] EFFECT_TEST_UNCHECKED bool refuse(const void* caller) {
    if (!__atomic_load_n(&g_armed, __ATOMIC_ACQUIRE)) return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(caller);
    bool inside = false;
    for (int i = 0; i < g_rangeCount; ++i) inside = inside || (at >= g_ranges[i].begin && at < g_ranges[i].end);
    if (!inside || __atomic_add_fetch(&g_counted, 1, __ATOMIC_RELAXED) != g_failing) return false;
    __atomic_store_n(&g_refused, true, __ATOMIC_RELAXED);
    return true;
}

} // namespace

namespace effect_test {

bool allocationFaultsAvailable() {
#ifdef EFFECT_TEST_NO_COUNTING
    return false;
#else
    return true;
#endif
}

AllocationFaults::AllocationFaults(std::initializer_list<const char*> objects, int64_t failing) {
    g_rangeCount = 0;
    Search search{objects};
    dl_iterate_phdr(&collectRanges, &search);
    g_counted = 0;
    g_failing = failing;
    g_refused = false;
    __atomic_store_n(&g_armed, true, __ATOMIC_RELEASE);
}

AllocationFaults::~AllocationFaults() { __atomic_store_n(&g_armed, false, __ATOMIC_RELEASE); }

int64_t AllocationFaults::counted() const { return __atomic_load_n(&g_counted, __ATOMIC_RELAXED); }

bool AllocationFaults::refused() const { return __atomic_load_n(&g_refused, __ATOMIC_RELAXED); }

} // namespace effect_test

#ifndef EFFECT_TEST_NO_COUNTING

// name, parameters, arguments
#define EFFECT_TEST_C_ALLOCATORS(X)                                                                           \
    X(malloc, (size_t size), (size))                                                                           \
    X(calloc, (size_t count, size_t size), (count, size))                                                     \
    X(realloc, (void* block, size_t size), (block, size)) /* refused, the block stays as it was */

// The allocator underneath: the sanitizer's when there is one, so that its checks and its frees still match.
#ifdef EFFECT_TEST_ASAN
#define EFFECT_TEST_REAL(name) __interceptor_##name
#else
#define EFFECT_TEST_REAL(name) __libc_##name
#endif
#define EFFECT_TEST_DECLARE_REAL(name, parameters, arguments) void* EFFECT_TEST_REAL(name) parameters;
#define EFFECT_TEST_REPLACE_C(name, parameters, arguments)                                                    \
    EFFECT_TEST_UNCHECKED __attribute__((noinline)) void* name parameters noexcept {                          \
        const void* caller = __builtin_return_address(0);                                                      \
        if (refuse(caller)) {                                                                                  \
            errno = ENOMEM;                                                                                    \
            return nullptr;                                                                                    \
        }                                                                                                      \
        return handedOut(EFFECT_TEST_REAL(name) arguments, caller);                                            \
    }

#ifdef EFFECT_TEST_ASAN
extern "C" void __lsan_ignore_object(const void* block);
#endif

namespace {

// The leak checker counts the dynamic linker's blocks as reachable, knowing them by the address that called
// malloc; that address is now ours, so they are marked here. The linker's code is found from its ELF header in
// memory, with no lock and no allocation.
EFFECT_TEST_UNCHECKED void* handedOut(void* block, [[maybe_unused]] const void* caller) {
#ifdef EFFECT_TEST_ASAN
    static uintptr_t linkerBegin = 0, linkerEnd = 0;
    if (linkerEnd == 0) {
        const uintptr_t base = getauxval(AT_BASE);
        const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(base);
        const auto* segments = reinterpret_cast<const ElfW(Phdr)*>(base ? base + header->e_phoff : 0);
        for (int i = 0; base && i < header->e_phnum; ++i)
            if (segments[i].p_type == PT_LOAD && (segments[i].p_flags & PF_X)) {
                linkerBegin = base + segments[i].p_vaddr;
                linkerEnd = linkerBegin + segments[i].p_memsz;
            }
    }
    const uintptr_t at = reinterpret_cast<uintptr_t>(caller);
    if (block && at >= linkerBegin && at < linkerEnd) __lsan_ignore_object(block);
#endif
    return block;
}

} // namespace

extern "C" {
EFFECT_TEST_C_ALLOCATORS(EFFECT_TEST_DECLARE_REAL)
void EFFECT_TEST_REAL(free)(void* block);
EFFECT_TEST_C_ALLOCATORS(EFFECT_TEST_REPLACE_C)
} // extern "C"

namespace {

EFFECT_TEST_UNCHECKED void* allocateOrNull(size_t size, const void* caller) noexcept {
    return refuse(caller) ? nullptr : EFFECT_TEST_REAL(malloc)(size ? size : 1);
}

} // namespace

// The single and the array form, each with its throwing and nothrow new and its plain, sized and nothrow
// delete: every unaligned form, so that none pairs the sanitizer's operator new with our free or back again. The
// aligned forms stay the runtime's, in pairs of their own.
#define EFFECT_TEST_REPLACE_NEW_AND_DELETE(newForm, deleteForm)                                               \
    EFFECT_TEST_UNCHECKED __attribute__((noinline)) void* operator newForm(size_t size) {                     \
        if (void* block = allocateOrNull(size, __builtin_return_address(0))) return block;                     \
        throw std::bad_alloc();                                                                                \
    }                                                                                                          \
    EFFECT_TEST_UNCHECKED __attribute__((noinline)) void* operator newForm(size_t size,                        \
                                                                           const std::nothrow_t&) noexcept {   \
        return allocateOrNull(size, __builtin_return_address(0));                                              \
    }                                                                                                          \
    EFFECT_TEST_UNCHECKED void operator deleteForm(void* block) noexcept { EFFECT_TEST_REAL(free)(block); }    \
    EFFECT_TEST_UNCHECKED void operator deleteForm(void* block, size_t) noexcept {                            \
        EFFECT_TEST_REAL(free)(block);                                                                         \
    }                                                                                                          \
    EFFECT_TEST_UNCHECKED void operator deleteForm(void* block, const std::nothrow_t&) noexcept {             \
        EFFECT_TEST_REAL(free)(block);                                                                         \
    }

EFFECT_TEST_REPLACE_NEW_AND_DELETE(new, delete)
EFFECT_TEST_REPLACE_NEW_AND_DELETE(new[], delete[])


#endif
