/* Loaded into the program by LD_PRELOAD in the black-box runs: makes system
 * calls fail, come back short, or stop the process, as a disk, a file
 * system, a kernel or a user may, so that the program's answer can be
 * watched from outside. TAGFERRY_FAULT holds one or more faults in the
 * language of fault_language.h, separated by ';':
 *
 *   CALL:error=ERRNO[:when=N|N+|N/K][:path=PREFIX|:name=NAME]
 *       the matching call fails with that errno, and is not made
 *   CALL:signal=KILL|STOP|INT|TERM|HUP[:when=...][:path=...|:name=...]
 *       the process gets that signal at that call, before the call is made
 *       (after a STOP, once continued, or after a handler that returns,
 *       the call is made)
 *   write:short=half[:when=...][:path=...|:name=...]
 *       the write or writev moves only half of what it was given, as a
 *       pipe or a signal may cut it short (write:short=half:when=1/2: every
 *       other one, so that each short one is resumed by a whole one)
 *
 * CALL is one of the calls of fault_shim.h, each with the entry points of
 * libc that count as it; an action that its row does not list is refused.
 * ERRNO is a name: EIO, EPERM, EMLINK, ENOSPC, EXDEV, EACCES, EINVAL,
 * EOPNOTSUPP, ENOSYS, EEXIST, ENOENT, EROFS, EFBIG, EDQUOT, EBUSY, EAGAIN,
 * EINTR, ENOLCK, ENOMEM.
 *
 * A call matches when the last component of one of its paths begins with
 * PREFIX, or is NAME; every call matches without either. A call on a
 * descriptor has the name that the descriptor was opened with, and none
 * (only a fault without path= matches) when this library did not see it
 * opened.
 *
 * Each fault injected is noted, one line each, in the file named by
 * TAGFERRY_FAULT_LOG, so that a run the fault never reached shows. A text
 * that cannot be read aborts the program, so that a typing error in the
 * table never passes as a run without faults.
 * Linux and glibc only; the runner never loads it into the Windows program. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "fault_language.h"
#include "fault_shim.h"

#ifndef SYS_renameat2
#define SYS_renameat2 (-1) /* headers older than the call, which the program then never makes */
#endif

#define TAGFERRY_SHIM_NONE(...)
#define TAGFERRY_SHIM_ENUM(acts, kind, ret, name, params, args, subject) c_##name,
enum call { TAGFERRY_POSIX_CALLS(TAGFERRY_SHIM_ENUM, TAGFERRY_SHIM_NONE, TAGFERRY_SHIM_NONE) c_calls };
#define TAGFERRY_SHIM_NAME(acts, kind, ret, name, params, args, subject) #name,
static const char* const call_names[c_calls] = {
    TAGFERRY_POSIX_CALLS(TAGFERRY_SHIM_NAME, TAGFERRY_SHIM_NONE, TAGFERRY_SHIM_NONE)};
#define fails (FAULT_ACTS(fault_error) | FAULT_ACTS(fault_signal))
#define fails_short (fails | FAULT_ACTS(fault_short))
#define TAGFERRY_SHIM_ACTS(acts, kind, ret, name, params, args, subject) acts,
static const unsigned call_actions[c_calls] = {
    TAGFERRY_POSIX_CALLS(TAGFERRY_SHIM_ACTS, TAGFERRY_SHIM_NONE, TAGFERRY_SHIM_NONE)};
#undef fails
#undef fails_short

static const struct fault_word errno_names[] = {
    {"EIO", EIO}, {"EPERM", EPERM}, {"EMLINK", EMLINK}, {"ENOSPC", ENOSPC}, {"EXDEV", EXDEV},
    {"EACCES", EACCES}, {"EINVAL", EINVAL}, {"EOPNOTSUPP", EOPNOTSUPP}, {"ENOSYS", ENOSYS},
    {"EEXIST", EEXIST}, {"ENOENT", ENOENT}, {"EROFS", EROFS}, {"EFBIG", EFBIG}, {"EDQUOT", EDQUOT},
    {"EBUSY", EBUSY}, {"EAGAIN", EAGAIN}, {"EINTR", EINTR}, {"ENOLCK", ENOLCK}, {"ENOMEM", ENOMEM},
};
static const struct fault_word signal_names[] = {
    {"KILL", SIGKILL}, {"STOP", SIGSTOP}, {"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}};

static const struct fault_language shim_language = {
    call_names, call_actions, c_calls,
    errno_names, (int)(sizeof errno_names / sizeof errno_names[0]),
    signal_names, (int)(sizeof signal_names / sizeof signal_names[0]),
    0, 0, /* no if= */
    0, 0, /* no ctrl= */
};

static struct fault g_faults[16];
static int g_fault_count = 0;
static int g_ready = 0;

/* What the program opened: each descriptor's last name component. */
#define MAX_FD 4096
static char g_names[MAX_FD][256];

static void* next_fn(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) abort(); /* a libc without it cannot run the program either */
    return f;
}

#define REAL(ret, name, params) \
    static ret(*real_##name) params = 0; \
    if (!real_##name) real_##name = (ret(*) params)next_fn(#name)

static void setup(void) {
    if (g_ready) return;
    g_ready = 1;
    const char* chosen = getenv("TAGFERRY_FAULT");
    if (!chosen) return;
    char why[600];
    g_fault_count = fault_parse(&shim_language, chosen, g_faults, (int)(sizeof g_faults / sizeof g_faults[0]), why,
                                sizeof why);
    if (g_fault_count < 0) {
        REAL(ssize_t, write, (int, const void*, size_t));
        char line[700];
        int n = snprintf(line, sizeof line, "fault_shim: %s\n", why);
        if (n > 0 && real_write(2, line, (size_t)n) < 0) { /* aborting anyway */ }
        abort();
    }
}

static void note(const char* call, const struct fault* f, const char* name) {
    const char* log = getenv("TAGFERRY_FAULT_LOG");
    if (!log) return;
    REAL(int, open, (const char*, int, ...));
    REAL(ssize_t, write, (int, const void*, size_t));
    REAL(int, close, (int));
    int saved = errno;
    int fd = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char line[512];
        const char* on = name ? name : "";
        int n;
        if (f->action == fault_signal) {
            n = snprintf(line, sizeof line, "%s %s on %s, call %ld\n", call,
                         f->value == SIGKILL ? "KILL" : f->value == SIGSTOP ? "STOP" : "signal", on, f->seen);
        } else if (f->action == fault_short) {
            n = snprintf(line, sizeof line, "%s short on %s, call %ld\n", call, on, f->seen);
        } else {
            n = snprintf(line, sizeof line, "%s error %ld on %s, call %ld\n", call, f->value, on, f->seen);
        }
        if (n > (int)sizeof line - 1) n = (int)sizeof line - 1;
        if (real_write(fd, line, (size_t)n) < 0) { /* nothing more to do */ }
        real_close(fd);
    }
    errno = saved;
}

static const char* base_of(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static int matches(const char* name, const struct fault* f) { return name && fault_matches(f, base_of(name)); }

/* A call's names, null where it has fewer. */
struct names {
    const char* a;
    const char* b;
};

static struct names by_path(const char* a, const char* b) {
    struct names n = {a, b};
    return n;
}

static int tracked(int fd) { return fd >= 0 && fd < MAX_FD; }

/* A descriptor's call: its name as it was opened. */
static struct names by_fd(int fd) { return by_path(tracked(fd) ? g_names[fd] : "", 0); }

/* Counts the call against every fault aimed at it and returns the one that
 * fires on it, or none. A signal is raised here, an error is left in errno. */
static const struct fault* strike(enum call call, struct names n) {
    setup();
    const char* a = n.a;
    const char* b = n.b;
    struct fault* fired = 0;
    for (int i = 0; i < g_fault_count; ++i) {
        struct fault* f = &g_faults[i];
        if (f->call != (int)call || (!matches(a, f) && !matches(b, f))) continue;
        if (fault_due(f) && !fired) fired = f;
    }
    if (!fired) return 0;
    const char* name = a && (!b || matches(a, fired)) ? a : b;
    note(call_names[call], fired, name);
    if (fired->action == fault_signal) {
        raise((int)fired->value);
        return 0;
    }
    if (fired->action == fault_error) errno = (int)fired->value;
    return fired;
}

/* Whether the call is to fail, with errno set. */
static int fails(enum call call, struct names n) {
    const struct fault* f = strike(call, n);
    return f && f->action == fault_error;
}

static int writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

static void opened(int fd, const char* path) {
    if (!tracked(fd)) return;
    snprintf(g_names[fd], sizeof g_names[fd], "%s", base_of(path));
}

/* The plain wrappers, one for each row that asks for one, and the own
 * ones declared, so that a row's parameters must be libc's. */
#define TAGFERRY_SHIM_WRAP_own(call, ret, name, params, args, subject) ret name params;
#define TAGFERRY_SHIM_WRAP_plain(call, ret, name, params, args, subject) \
    ret name params {                                                    \
        REAL(ret, name, params);                                         \
        if (fails(c_##call, subject)) return -1;                         \
        return real_##name args;                                         \
    }
#define TAGFERRY_SHIM_WRAP_CALL(acts, kind, ret, name, params, args, subject) \
    TAGFERRY_SHIM_WRAP_##kind(name, ret, name, params, args, subject)
#define TAGFERRY_SHIM_WRAP_ALSO(call, kind, ret, name, params, args, subject) \
    TAGFERRY_SHIM_WRAP_##kind(call, ret, name, params, args, subject)
TAGFERRY_POSIX_CALLS(TAGFERRY_SHIM_WRAP_CALL, TAGFERRY_SHIM_WRAP_ALSO, TAGFERRY_SHIM_NONE)

static mode_t mode_arg(int flags, va_list ap) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

#define OPEN_LIKE(name, dir_params, dir_args)                               \
    int name(dir_params const char* path, int flags, ...) {                 \
        REAL(int, name, (dir_params const char*, int, ...));                \
        va_list ap;                                                         \
        va_start(ap, flags);                                                \
        mode_t mode = mode_arg(flags, ap);                                  \
        va_end(ap);                                                         \
        if (writes(flags) && fails(c_open, by_path(path, 0))) return -1;    \
        int fd = real_##name(dir_args path, flags, mode);                   \
        opened(fd, path);                                                   \
        return fd;                                                          \
    }
#define NO_DIR
#define AT_DIR int dirfd,
#define AT_ARG dirfd,
OPEN_LIKE(open, NO_DIR, NO_DIR)
OPEN_LIKE(open64, NO_DIR, NO_DIR)
OPEN_LIKE(openat, AT_DIR, AT_ARG)
OPEN_LIKE(openat64, AT_DIR, AT_ARG)

/* What _FORTIFY_SOURCE turns an open without a mode into. */
#define OPEN_2(name)                                                      \
    int name(const char* path, int flags) {                               \
        REAL(int, name, (const char*, int));                              \
        if (writes(flags) && fails(c_open, by_path(path, 0))) return -1;  \
        int fd = real_##name(path, flags);                                \
        opened(fd, path);                                                 \
        return fd;                                                        \
    }
OPEN_2(__open_2)
OPEN_2(__open64_2)

int close(int fd) {
    REAL(int, close, (int));
    setup();
    int fail = fails(c_close, by_fd(fd));
    int err = errno;
    if (tracked(fd)) g_names[fd][0] = '\0';
    int r = real_close(fd);
    if (fail && r == 0) {
        errno = err;
        return -1;
    }
    return r;
}

/* Its argument, where it has one, is an int or a pointer: passed on as a
 * pointer, as glibc's own fcntl reads it. */
int fcntl(int fd, int cmd, ...) {
    REAL(int, fcntl, (int, int, ...));
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (fails(c_fcntl, by_fd(fd))) return -1;
    int r = real_fcntl(fd, cmd, arg);
    if ((cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) && r >= 0 && tracked(fd)) opened(r, g_names[fd]);
    return r;
}

int isatty(int fd) {
    REAL(int, isatty, (int));
    if (fails(c_isatty, by_fd(fd))) return 0;
    return real_isatty(fd);
}

DIR* opendir(const char* path) {
    REAL(DIR*, opendir, (const char*));
    if (fails(c_opendir, by_path(path, 0))) return 0;
    return real_opendir(path);
}

ssize_t write(int fd, const void* buf, size_t n) {
    REAL(ssize_t, write, (int, const void*, size_t));
    const struct fault* f = fd == 2 ? 0 : strike(c_write, by_fd(fd));
    if (f && f->action == fault_error) return -1;
    if (f && f->action == fault_short && n > 1) return real_write(fd, buf, n / 2);
    return real_write(fd, buf, n);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    REAL(ssize_t, writev, (int, const struct iovec*, int));
    const struct fault* f = fd == 2 ? 0 : strike(c_write, by_fd(fd));
    if (f && f->action == fault_error) return -1;
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += iov[i].iov_len;
    if (f && f->action == fault_short && total > 1 && count <= 1024) {
        /* The first half, which mostly ends inside a span. */
        struct iovec part[1024];
        size_t left = total / 2;
        int n = 0;
        for (; n < count && left > 0; ++n) {
            part[n] = iov[n];
            if (part[n].iov_len > left) part[n].iov_len = left;
            left -= part[n].iov_len;
        }
        return real_writev(fd, part, n);
    }
    return real_writev(fd, iov, count);
}

/* The program may make a call through syscall(). The arguments are passed
 * on as six longs, as the x86-64 and AArch64 calling conventions allow for
 * any system call. */
long syscall(long number, ...) {
    REAL(long, syscall, (long, ...));
    va_list ap;
    va_start(ap, number);
    long x[6];
    for (int i = 0; i < 6; ++i) x[i] = va_arg(ap, long);
    va_end(ap);
#define TAGFERRY_SHIM_SYSCALL(call, nr, subject) \
    if (number == (nr) && fails(c_##call, subject)) return -1;
    TAGFERRY_POSIX_CALLS(TAGFERRY_SHIM_NONE, TAGFERRY_SHIM_NONE, TAGFERRY_SHIM_SYSCALL)
    return real_syscall(number, x[0], x[1], x[2], x[3], x[4], x[5]);
}
