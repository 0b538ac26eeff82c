// The error register around the trace: registration, lookup, trace mode, reporters and the lock.
#include "vekmath/common/vek_err.h"

#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "vekmath/common/vek_err_trace.h"

namespace {
// The trace head; set on first use so that registrations from other static initialisers find it.
Vek_ErrorRecord*& trace_head() {
    static Vek_ErrorRecord* head = vek_err_trace_initial_head();
    return head;
}
int32_t g_trace_mode = 0;
// Atomic: a host may change the reporter while another thread reports, and the reporter runs outside the lock.
std::atomic<Vek_ErrReporter> g_reporter{vek_err_default_reporter};
// This thread's registrations dropped (vek_err_set_thread_quiet).
thread_local bool t_quiet = false;

// The register's lock: recursive, so that a reporter holds it around its lookups. Its owner is the thread's
// pthread_t, which the forking thread keeps in a child made by fork, where a recursive pthread mutex would name the
// thread's kernel id, which changes: the child can release what its forking thread held across the fork.
class RegisterLock {
public:
    void lock() {
        const pthread_t self = pthread_self();
        if (pthread_equal(owner_.load(), self)) {
            ++depth_;
            return;
        }
        mutex_.lock();
        owner_.store(self);
        depth_ = 1;
    }
    // A thread that does not hold the lock releases nothing.
    void unlock() {
        if (!pthread_equal(owner_.load(), pthread_self()) || --depth_ > 0) return;
        owner_.store(pthread_t());
        mutex_.unlock();
    }

private:
    std::mutex mutex_;
    std::atomic<pthread_t> owner_{}; // the holder, or none (pthread_t() names no thread); only the holder sets it
    int depth_ = 0;                  // the holder's holds, read and changed by the holder alone
};

// Created on first use, without a constructor to run (constant initialisation), so that threads cannot race over
// it. Never destroyed, so usable by exit-time destructors, and taken from no heap, so a module carrying the register
// unloads leaving nothing.
static_assert(std::is_trivially_destructible_v<RegisterLock>);
RegisterLock& register_lock() {
    static RegisterLock lock;
    return lock;
}

const char* text_or_empty(const char* text) { return text ? text : ""; }

bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The bytes of a UTF-8 character that starts with `lead`; 0 where no character starts (ASCII is whole by itself).
size_t utf8_sequence_length(char lead) {
    const unsigned char b = static_cast<unsigned char>(lead);
    return b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
}

// The length of the message cut to at most `room` bytes (room >= 3). A UTF-8 character the cut would split is left
// out whole, so the copy ends at a character boundary. Where the bytes before the cut are no UTF-8 character (Latin-1
// or binary text), nothing says where a character ends, and the message is cut at `room`.
size_t kept_length(const char* message, size_t room) {
    const size_t length = strnlen(message, room + 1);
    if (length <= room) return length;
    size_t start = room;
    while (start > room - 3 && is_utf8_continuation(message[start])) --start;
    return start < room && utf8_sequence_length(message[start]) > room - start ? start : room;
}

// The message vek_err_get_error hands out is this thread's own copy, valid until the thread's next lookup: another
// thread's registration or clear may free the record's message as soon as the lock is left. Copied under the lock.
// A plain array needs no destructor, so it serves lookups made while the thread ends (key destructors run after
// every thread_local destructor) and does not hold a loaded module in memory while the thread lives. It holds any
// path the system opens, the longest message the library registers; a longer message is cut to its size.
const char* thread_copy_of(const char* message) {
    if (!message) return nullptr;
    thread_local char copy[PATH_MAX];
    const size_t length = kept_length(message, sizeof copy - 1);
    std::memcpy(copy, message, length);
    copy[length] = '\0';
    return copy;
}
// The forking thread holds the register across every fork (once more where it holds it already), so that a child
// made by fork finds it free and the trace whole, whichever thread of the parent held it. Registered as the program
// starts (as a module carrying the library is loaded), so that its prepare handler runs after those the program
// registers later, once they hold their locks. The library's own holders of the register take no other lock.
// A reporter runs outside the register, but may hold it (vek_err_lock, as vek_err_default_reporter does around its
// lookups), and runs inside it where the registering thread holds it already. While it holds the register, a reporter
// may look the trace up, clear it, register, allocate and write (stdio, write(2)): a fork takes the allocator's and
// stdio's locks only after every handler has run. It must take no lock that a fork handler of its program also
// takes, nor wait for a thread that may hold one: a fork whose prepare handler holds that lock would then wait for
// the register, held by a reporter that waits for that lock, and never return. A reporter that needs such a lock
// copies what it needs of the trace under the register and takes the lock after vek_err_unlock.
const bool g_register_held_across_forks =
    pthread_atfork(&vek_err_lock, &vek_err_unlock, &vek_err_unlock) == 0;
} // namespace

void vek_err_lock(void) { register_lock().lock(); }
void vek_err_unlock(void) { register_lock().unlock(); }

int vek_err_register(const char* func_name, int code, const char* file_name, int line, const char* message,
                     int number) {
    if (t_quiet) return code;
    vek_err_lock();
    if (!g_trace_mode) trace_head() = vek_err_trace_clear(trace_head());
    trace_head() = vek_err_trace_push(trace_head(), func_name, code, file_name, line, text_or_empty(message), number);
    Vek_ErrorRecord* newest = vek_err_trace_first(trace_head());
    int result = newest ? newest->code : code;
    if (!g_trace_mode) {
        vek_err_unlock();
        vek_err_report();
        vek_err_lock();
        trace_head() = vek_err_trace_clear(trace_head());
    }
    vek_err_unlock();
    return result;
}

void vek_err_flush_trace(void) {
    if (t_quiet) return;
    vek_err_lock();
    trace_head() = vek_err_trace_clear(trace_head());
    vek_err_unlock();
}

void vek_err_set_trace(int flag) {
    vek_err_lock();
    if (flag == 0) trace_head() = vek_err_trace_clear(trace_head());
    g_trace_mode = flag;
    vek_err_unlock();
}

int vek_err_get_error_count(void) {
    vek_err_lock();
    int count = vek_err_trace_count(trace_head());
    vek_err_unlock();
    return count;
}

int vek_err_get_error(int n, const char** func_name, int* code, const char** file_name, int* line,
                      const char** message, int* number) {
    vek_err_lock();
    int count = vek_err_trace_count(trace_head());
    int result = 0;
    if (count < 1) {
        result = VEK_ERR_NO_ERRORS;
    } else if (n < 1 || n > count) {
        result = VEK_ERR_BAD_ERROR_NUMBER;
    } else {
        Vek_ErrorRecord* r = vek_err_trace_first(trace_head());
        for (int i = 1; i < n; ++i) r = vek_err_trace_next(r);
        if (func_name) *func_name = r->func_name;
        if (code) *code = r->code;
        if (file_name) *file_name = r->file_name;
        if (line) *line = r->line;
        if (message) *message = thread_copy_of(r->message);
        if (number) *number = r->number;
    }
    vek_err_unlock();
    return result;
}

int vek_err_set_thread_quiet(int quiet) {
    const int was = t_quiet ? 1 : 0;
    t_quiet = quiet != 0;
    return was;
}

Vek_ErrReporter vek_err_set_reporter(Vek_ErrReporter reporter) {
    // VEK_ERR_REPORTER_OFF is installed like any other reporter.
    return g_reporter.exchange(reporter ? reporter : vek_err_default_reporter);
}

Vek_ErrReporter vek_err_get_reporter(void) { return g_reporter.load(); }

void vek_err_report(void) {
    Vek_ErrReporter reporter = g_reporter.load();
    if (!reporter) {
        vek_err_default_reporter();
    } else if (reporter != VEK_ERR_REPORTER_OFF) {
        reporter();
    }
}

// Holds the (recursive) lock for the whole report, so that reports from several threads print as whole blocks.
void vek_err_default_reporter(void) {
    vek_err_lock();
    int count = vek_err_get_error_count();
    for (int n = 1; n <= count; ++n) {
        const char* func_name = nullptr;
        const char* file_name = nullptr;
        const char* message = nullptr;
        int code = 0;
        int line = 0;
        if (vek_err_get_error(n, &func_name, &code, &file_name, &line, &message, nullptr) != 0)
            std::fputs("**** vek_err_get_error unsuccessful\n", stderr);
        std::fprintf(stderr, "\nError number %d\n", n);
        std::fprintf(stderr, "func_name   = %s\n", text_or_empty(func_name));
        std::fprintf(stderr, "err_code    = %d\n", code);
        std::fprintf(stderr, "file_name   = %s\n", text_or_empty(file_name));
        std::fprintf(stderr, "line_number = %d\n", line);
        std::fprintf(stderr, "message     = %s\n", text_or_empty(message));
    }
    std::fputs("vek_err_default_reporter()\n", stderr);
    vek_err_unlock();
}
