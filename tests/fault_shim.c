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
 * CALL is one of
 *   link (also linkat), rename (also renameat), unlink (also unlinkat),
 *   renameat2 (the function and through syscall()),
 *   open (also openat and the 64 forms; only opens that create or write),
 *   fsync, close, fchmod, fchown, fsetxattr, read, write (also writev; never on
 *   standard error), flock, lseek (also lseek64).
 * A close that fails still closes, as on Linux, where the descriptor is gone
 * whatever close answers. ERRNO is a name: EIO, EPERM, EMLINK, ENOSPC,
 * EXDEV, EACCES, EINVAL, EOPNOTSUPP, ENOSYS, EEXIST, ENOENT, EROFS, EFBIG,
 * EDQUOT, EBUSY, EAGAIN, EINTR, ENOLCK.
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
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include "fault_language.h"

enum call {
    c_link, c_rename, c_unlink, c_renameat2, c_open, c_fsync, c_close, c_fchmod, c_fchown, c_fsetxattr,
    c_read, c_write, c_flock, c_lseek, c_calls
};
static const char* const call_names[c_calls] = {
    "link", "rename", "unlink", "renameat2", "open", "fsync", "close", "fchmod", "fchown", "fsetxattr",
    "read", "write", "flock", "lseek",
};

static const struct fault_word errno_names[] = {
    {"EIO", EIO}, {"EPERM", EPERM}, {"EMLINK", EMLINK}, {"ENOSPC", ENOSPC}, {"EXDEV", EXDEV},
    {"EACCES", EACCES}, {"EINVAL", EINVAL}, {"EOPNOTSUPP", EOPNOTSUPP}, {"ENOSYS", ENOSYS},
    {"EEXIST", EEXIST}, {"ENOENT", ENOENT}, {"EROFS", EROFS}, {"EFBIG", EFBIG}, {"EDQUOT", EDQUOT},
    {"EBUSY", EBUSY}, {"EAGAIN", EAGAIN}, {"EINTR", EINTR}, {"ENOLCK", ENOLCK},
};
static const struct fault_word signal_names[] = {
    {"KILL", SIGKILL}, {"STOP", SIGSTOP}, {"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}};

static const struct fault_language shim_language = {
    call_names, c_calls,
    errno_names, (int)(sizeof errno_names / sizeof errno_names[0]),
    signal_names, (int)(sizeof signal_names / sizeof signal_names[0]),
    0, 0,
    0, /* no pause= */
    1, /* short=half */
    0, /* no answer= */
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

/* Counts the call against every fault aimed at it and returns the one that
 * fires on it, or none. A signal is raised here, an error is left in errno.
 * a and b: the call's names (null when it has fewer). */
static const struct fault* strike(enum call call, const char* a, const char* b) {
    setup();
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
static int fails(enum call call, const char* a, const char* b) {
    const struct fault* f = strike(call, a, b);
    return f && f->action == fault_error;
}

static int tracked(int fd) { return fd >= 0 && fd < MAX_FD; }

/* A descriptor's call: its name as it was opened. */
static const struct fault* strike_fd(enum call call, int fd) { return strike(call, tracked(fd) ? g_names[fd] : "", 0); }

static int fails_fd(enum call call, int fd) {
    const struct fault* f = strike_fd(call, fd);
    return f && f->action == fault_error;
}

static int writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

static void opened(int fd, const char* path, int flags) {
    if (!tracked(fd)) return;
    (void)flags;
    snprintf(g_names[fd], sizeof g_names[fd], "%s", base_of(path));
}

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
        if (writes(flags) && fails(c_open, path, 0)) return -1;         \
        int fd = real_##name(dir_args path, flags, mode);                   \
        opened(fd, path, flags);                                            \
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
int __open_2(const char* path, int flags) {
    REAL(int, __open_2, (const char*, int));
    if (writes(flags) && fails(c_open, path, 0)) return -1;
    int fd = real___open_2(path, flags);
    opened(fd, path, flags);
    return fd;
}

int __open64_2(const char* path, int flags) {
    REAL(int, __open64_2, (const char*, int));
    if (writes(flags) && fails(c_open, path, 0)) return -1;
    int fd = real___open64_2(path, flags);
    opened(fd, path, flags);
    return fd;
}

int fsync(int fd) {
    REAL(int, fsync, (int));
    if (fails_fd(c_fsync, fd)) return -1;
    return real_fsync(fd);
}

int close(int fd) {
    REAL(int, close, (int));
    setup();
    int fail = fails_fd(c_close, fd);
    int err = errno;
    if (tracked(fd)) g_names[fd][0] = '\0';
    int r = real_close(fd);
    if (fail && r == 0) {
        errno = err;
        return -1;
    }
    return r;
}

int fchmod(int fd, mode_t mode) {
    REAL(int, fchmod, (int, mode_t));
    if (fails_fd(c_fchmod, fd)) return -1;
    return real_fchmod(fd, mode);
}

int fchown(int fd, uid_t uid, gid_t gid) {
    REAL(int, fchown, (int, uid_t, gid_t));
    if (fails_fd(c_fchown, fd)) return -1;
    return real_fchown(fd, uid, gid);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    REAL(int, fsetxattr, (int, const char*, const void*, size_t, int));
    if (strike_fd(c_fsetxattr, fd)) return -1;
    return real_fsetxattr(fd, name, value, size, flags);
}

ssize_t read(int fd, void* buf, size_t n) {
    REAL(ssize_t, read, (int, void*, size_t));
    if (fails_fd(c_read, fd)) return -1;
    return real_read(fd, buf, n);
}

off_t lseek(int fd, off_t offset, int whence) {
    REAL(off_t, lseek, (int, off_t, int));
    if (fails_fd(c_lseek, fd)) return -1;
    return real_lseek(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    REAL(off64_t, lseek64, (int, off64_t, int));
    if (fails_fd(c_lseek, fd)) return -1;
    return real_lseek64(fd, offset, whence);
}

/* Standard error is never struck: the runner reads what the program says there. */
ssize_t write(int fd, const void* buf, size_t n) {
    REAL(ssize_t, write, (int, const void*, size_t));
    const struct fault* f = fd == 2 ? 0 : strike_fd(c_write, fd);
    if (f && f->action == fault_error) return -1;
    if (f && f->action == fault_short && n > 1) return real_write(fd, buf, n / 2);
    return real_write(fd, buf, n);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    REAL(ssize_t, writev, (int, const struct iovec*, int));
    const struct fault* f = fd == 2 ? 0 : strike_fd(c_write, fd);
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

int flock(int fd, int op) {
    REAL(int, flock, (int, int));
    if (fails_fd(c_flock, fd)) return -1;
    return real_flock(fd, op);
}

int link(const char* from, const char* to) {
    REAL(int, link, (const char*, const char*));
    if (fails(c_link, from, to)) return -1;
    return real_link(from, to);
}

int linkat(int olddirfd, const char* from, int newdirfd, const char* to, int flags) {
    REAL(int, linkat, (int, const char*, int, const char*, int));
    if (fails(c_link, from, to)) return -1;
    return real_linkat(olddirfd, from, newdirfd, to, flags);
}

int rename(const char* from, const char* to) {
    REAL(int, rename, (const char*, const char*));
    if (fails(c_rename, from, to)) return -1;
    return real_rename(from, to);
}

int renameat(int olddirfd, const char* from, int newdirfd, const char* to) {
    REAL(int, renameat, (int, const char*, int, const char*));
    if (fails(c_rename, from, to)) return -1;
    return real_renameat(olddirfd, from, newdirfd, to);
}

int unlink(const char* path) {
    REAL(int, unlink, (const char*));
    if (fails(c_unlink, path, 0)) return -1;
    return real_unlink(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    REAL(int, unlinkat, (int, const char*, int));
    if (fails(c_unlink, path, 0)) return -1;
    return real_unlinkat(dirfd, path, flags);
}

int renameat2(int olddirfd, const char* from, int newdirfd, const char* to, unsigned int flags) {
    REAL(int, renameat2, (int, const char*, int, const char*, unsigned int));
    if (fails(c_renameat2, from, to)) return -1;
    return real_renameat2(olddirfd, from, newdirfd, to, flags);
}

/* The program may reach renameat2 through syscall(). The arguments are
 * passed on as six longs, as the x86-64 and AArch64 calling conventions
 * allow for any system call. */
long syscall(long number, ...) {
    REAL(long, syscall, (long, ...));
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
    va_end(ap);
#ifdef SYS_renameat2
    if (number == SYS_renameat2 && fails(c_renameat2, (const char*)a[1], (const char*)a[3])) return -1;
#endif
    return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
