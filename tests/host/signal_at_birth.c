/* Loaded into lenshost (LD_PRELOAD) by the signal tests: raises the signal numbered in TERVO_SIGNAL_AT_BIRTH as
   the openat that makes a temporary file returns, the instant before lenshost can note the file for removal. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

typedef int (*OpenAt)(int, const char*, int, ...);

static int openAndRaise(const char* real, int folder, const char* name, int flags, mode_t mode) {
    const OpenAt next = (OpenAt)dlsym(RTLD_NEXT, real);
    const int fd = next(folder, name, flags, mode);
    const char* number = getenv("TERVO_SIGNAL_AT_BIRTH");
    if (fd >= 0 && number && (flags & O_CREAT) && strstr(name, ".lenshost-")) raise(atoi(number));
    return fd;
}

static mode_t modeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

int openat(int folder, const char* name, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openAndRaise("openat", folder, name, flags, mode);
}

int openat64(int folder, const char* name, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openAndRaise("openat64", folder, name, flags, mode);
}
