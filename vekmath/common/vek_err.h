// The library's error register: every failing operation records itself here, and a reporter prints the trace.
#pragma once

#include <cstdint>

// Error codes (0 is success where an operation returns a code).
enum : int32_t {
    VEK_ERR_FAILURE = 1,
    VEK_ERR_NOT_IMPLEMENTED = 2,
    VEK_ERR_NOT_OWNED = 4,
    VEK_ERR_NO_MEMORY = 5,
    VEK_ERR_INCOMPATIBLE = 7,
    VEK_ERR_ILLEGAL_TYPE = 12,
    VEK_ERR_LAPACK_ARGUMENT = 14,
    VEK_ERR_BLAS = 16,
    VEK_ERR_NOT_POSITIVE_DEFINITE = 17,
    VEK_ERR_DIVISION_BY_ZERO = 18,
    VEK_ERR_SQRT_OF_NEGATIVE = 19,
    VEK_ERR_NO_DISTORTION_SOLUTION = 20,
    VEK_ERR_SINGULAR_MATRIX = 21,
    VEK_ERR_EMPTY_IMAGE = 23,
    VEK_ERR_OPEN_FILE = 25,
    VEK_ERR_FILE_DATA = 26,
    VEK_ERR_OUTSIDE_MODEL = 27,
    VEK_ERR_ILL_CONDITIONED = 29,
    VEK_ERR_TRUNCATED_FILE = 30,
    VEK_ERR_ILLEGAL_ARGUMENT = 32,
    VEK_ERR_READ = 35,
    VEK_ERR_WRITE = 36,
    VEK_ERR_EXTERNAL_LIBRARY = 37,
    VEK_ERR_ILLEGAL_IMAGE_TYPE = 38,
    VEK_ERR_ILLEGAL_IMAGE_FORMAT = 39,
    VEK_ERR_ILLEGAL_FILE_FORMAT = 40,
    VEK_ERR_ILLEGAL_CHANNEL = 41,

    // Codes of the trace itself.
    VEK_ERR_DEEP_ERROR = 1001,
    VEK_ERR_SPARE_RECORD = 1002,
    VEK_ERR_BAD_ERROR_NUMBER = 1003,
    VEK_ERR_NO_ERRORS = 1004
};

typedef void (*Vek_ErrReporter)(void);

// The reporter value that switches reporting off.
#define VEK_ERR_REPORTER_OFF (reinterpret_cast<Vek_ErrReporter>(static_cast<uintptr_t>(1)))

int vek_err_register(const char* func_name, int code, const char* file_name, int line, const char* message,
                     int number);
void vek_err_flush_trace(void);
void vek_err_set_trace(int flag);
int vek_err_get_error_count(void);
// Record n of the trace, 1 the newest. The names are the record's own (held by reference); the message is this
// thread's copy, valid until the thread's next lookup whatever other threads register or clear, also while the
// thread ends. Each lookup overwrites it: a message kept across a second lookup reads the second one. A copy holds
// up to PATH_MAX - 1 bytes (any path), and a longer message is cut to them, before a UTF-8 character they would split.
int vek_err_get_error(int n, const char** func_name, int* code, const char** file_name, int* line,
                      const char** message, int* number);
Vek_ErrReporter vek_err_set_reporter(Vek_ErrReporter reporter);
Vek_ErrReporter vek_err_get_reporter(void);
void vek_err_report(void);
void vek_err_default_reporter(void);
void vek_err_lock(void);
void vek_err_unlock(void);
// While set on a thread, that thread's registrations and clears of the trace are dropped: nothing reaches the trace
// or the reporter, and the trace stays as it was. Other threads register as ever. For a look the library takes at a
// file whose failure is no error of the call's (the frame a field is to go into). Returns the previous setting.
int vek_err_set_thread_quiet(int quiet);

// Clears the trace and registers a new error: the first step of every operation that detects one.
inline int vek_err_raise(const char* func_name, int code, const char* file_name, int line, const char* message = "",
                         int number = 0) {
    vek_err_flush_trace();
    return vek_err_register(func_name, code, file_name, line, message, number);
}

// Passes a callee's failure up: VEK_ERR_FAILURE on top of the trace, which is kept.
inline int vek_err_pass(const char* func_name, const char* file_name, int line, const char* message = "") {
    return vek_err_register(func_name, VEK_ERR_FAILURE, file_name, line, message, 0);
}
