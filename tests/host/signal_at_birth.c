/* Loaded into lenshost (LD_PRELOAD) by the signal tests: sends the signal numbered in TERVO_SIGNAL_AT_BIRTH to the
   process as the openat that makes a temporary file returns, the instant before lenshost can note the file for
   removal. Sent to the process, as kill and the terminal send it, not to the thread alone as raise() would: any
   thread that does not hold it back may take it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*OpenAt)(int, const char*, int, ...);

static int openAndSignal(const char* real, int folder, const char* name, int flags, mode_t mode) {
    const OpenAt next = (OpenAt)dlsym(RTLD_NEXT, real);
    const int fd = next(folder, name, flags, mode);
    const char* number = getenv("TERVO_SIGNAL_AT_BIRTH");
    if (fd >= 0 && number && (flags & O_CREAT) && strstr(name, ".lenshost-")) kill(getpid(), atoi(number));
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
    return openAndSignal("openat", folder, name, flags, mode);
}

int openat64(int folder, const char* name, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openAndSignal("openat64", folder, name, flags, mode);
}
