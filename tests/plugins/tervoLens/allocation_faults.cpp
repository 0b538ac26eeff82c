// The replaced allocation functions of the effect's test program and the counter behind them. A request is
// told apart by the address it was called from, so that the effect's own requests (inline container code, the
// image library inside the module) and Qt's can fail while the host's never do.
#include "allocation_faults.h"

#include <link.h>

#include <atomic>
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
#if defined(__SANITIZE_THREAD__)
#define EFFECT_TEST_NO_COUNTING 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define EFFECT_TEST_NO_COUNTING 1
#endif
#endif

namespace {

struct CodeRange {
    uintptr_t begin;
    uintptr_t end;
};

constexpr int kMaxRanges = 16;
CodeRange g_ranges[kMaxRanges];
int g_rangeCount = 0;
std::atomic<bool> g_armed{false};
std::atomic<int64_t> g_counted{0};
int64_t g_failing = 0;
std::atomic<bool> g_refused{false};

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

[[maybe_unused]] bool refuse(const void* caller) {
    if (!g_armed.load(std::memory_order_acquire)) return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(caller);
    bool inside = false;
    for (int i = 0; i < g_rangeCount; ++i) inside = inside || (at >= g_ranges[i].begin && at < g_ranges[i].end);
    if (!inside || ++g_counted != g_failing) return false;
    g_refused = true;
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
    g_armed.store(true, std::memory_order_release);
}

AllocationFaults::~AllocationFaults() { g_armed.store(false, std::memory_order_release); }

int64_t AllocationFaults::counted() const { return g_counted; }

bool AllocationFaults::refused() const { return g_refused; }

} // namespace effect_test

#ifndef EFFECT_TEST_NO_COUNTING

// The allocator underneath: the sanitizer's when there is one, so that its checks and its frees still match.
#ifdef EFFECT_TEST_ASAN
extern "C" void* __interceptor_malloc(size_t);
extern "C" void* __interceptor_calloc(size_t, size_t);
extern "C" void* __interceptor_realloc(void*, size_t);
extern "C" void __interceptor_free(void*);
#define EFFECT_TEST_REAL(name) __interceptor_##name
#else
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
#define EFFECT_TEST_REAL(name) __libc_##name
#endif

extern "C" {

__attribute__((noinline)) void* malloc(size_t size) noexcept {
    if (refuse(__builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    return EFFECT_TEST_REAL(malloc)(size);
}

__attribute__((noinline)) void* calloc(size_t count, size_t size) noexcept {
    if (refuse(__builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    return EFFECT_TEST_REAL(calloc)(count, size);
}

__attribute__((noinline)) void* realloc(void* block, size_t size) noexcept {
    if (refuse(__builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr; // the block stays as it was
    }
    return EFFECT_TEST_REAL(realloc)(block, size);
}

} // extern "C"

namespace {

void* allocateOrNull(size_t size, const void* caller) noexcept {
    return refuse(caller) ? nullptr : EFFECT_TEST_REAL(malloc)(size ? size : 1);
}

void* allocateOrThrow(size_t size, const void* caller) {
    if (void* block = allocateOrNull(size, caller)) return block;
    throw std::bad_alloc();
}

} // namespace

// Every unaligned form, so that none of them pairs the sanitizer's operator new with our free or back again;
// the aligned forms stay the runtime's, in pairs of their own.
__attribute__((noinline)) void* operator new(size_t size) { return allocateOrThrow(size, __builtin_return_address(0)); }
__attribute__((noinline)) void* operator new[](size_t size) {
    return allocateOrThrow(size, __builtin_return_address(0));
}
__attribute__((noinline)) void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, __builtin_return_address(0));
}
__attribute__((noinline)) void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, __builtin_return_address(0));
}
void operator delete(void* block) noexcept { EFFECT_TEST_REAL(free)(block); }
void operator delete[](void* block) noexcept { EFFECT_TEST_REAL(free)(block); }
void operator delete(void* block, size_t) noexcept { EFFECT_TEST_REAL(free)(block); }
void operator delete[](void* block, size_t) noexcept { EFFECT_TEST_REAL(free)(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { EFFECT_TEST_REAL(free)(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { EFFECT_TEST_REAL(free)(block); }

#endif
