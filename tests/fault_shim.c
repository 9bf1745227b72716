/* Loaded into the program by LD_PRELOAD in the black-box runs: makes one
 * system call fail, or come back short, as a disk, a file system or a
 * kernel may, so that the program's answer to it can be watched from
 * outside. TAGFERRY_FAULT says which:
 *
 *   fsync[:PREFIX]   fsync fails (EIO)
 *   close[:PREFIX]   close closes, then reports EIO, as NFS may
 *   fchmod[:PREFIX]  fchmod fails (EPERM)
 *   short_write      every other write or writev on any descriptor but 2
 *                    writes only half of what it was given
 *   renameat2_einval, renameat2_enosys
 *                    renameat2, as a function or through syscall(), fails
 *                    as on a file system or kernel without it
 *
 * PREFIX limits the fault to files opened for writing whose last name
 * component begins with it (all files opened for writing when absent).
 * Each fault injected is noted, one line each, in the file named by
 * TAGFERRY_FAULT_LOG, so that a run the fault never reached shows.
 * Linux and glibc only; the runner never loads it into the Windows program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

enum fault { none, f_fsync, f_close, f_fchmod, f_short_write, f_rename_einval, f_rename_enosys };

static enum fault g_fault = none;
static const char* g_prefix = "";
static int g_ready = 0;
/* Descriptors open for writing on a file that the fault is aimed at. */
static unsigned char g_aimed[4096];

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
    static char what[64];
    snprintf(what, sizeof what, "%s", chosen);
    char* colon = strchr(what, ':');
    if (colon) {
        *colon = '\0';
        g_prefix = chosen + (colon - what) + 1;
    }
    if (strcmp(what, "fsync") == 0) g_fault = f_fsync;
    else if (strcmp(what, "close") == 0) g_fault = f_close;
    else if (strcmp(what, "fchmod") == 0) g_fault = f_fchmod;
    else if (strcmp(what, "short_write") == 0) g_fault = f_short_write;
    else if (strcmp(what, "renameat2_einval") == 0) g_fault = f_rename_einval;
    else if (strcmp(what, "renameat2_enosys") == 0) g_fault = f_rename_enosys;
    else abort(); /* a typing error in the table must not pass as a run without faults */
}

static void note(const char* what) {
    const char* log = getenv("TAGFERRY_FAULT_LOG");
    if (!log) return;
    REAL(int, open, (const char*, int, ...));
    REAL(ssize_t, write, (int, const void*, size_t));
    REAL(int, close, (int));
    int saved = errno;
    int fd = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char line[128];
        int n = snprintf(line, sizeof line, "%s\n", what);
        if (real_write(fd, line, (size_t)n) < 0) { /* nothing more to do */ }
        real_close(fd);
    }
    errno = saved;
}

static void opened(int fd, const char* path, int flags) {
    setup();
    if (fd < 0 || fd >= (int)sizeof g_aimed) return;
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    g_aimed[fd] = (flags & (O_WRONLY | O_RDWR)) && strncmp(base, g_prefix, strlen(g_prefix)) == 0;
}

static int aimed(int fd, enum fault f) {
    setup();
    return g_fault == f && fd >= 0 && fd < (int)sizeof g_aimed && g_aimed[fd];
}

static mode_t mode_arg(int flags, va_list ap) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...) {
    REAL(int, open, (const char*, int, ...));
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    int fd = real_open(path, flags, mode);
    opened(fd, path, flags);
    return fd;
}

int open64(const char* path, int flags, ...) {
    REAL(int, open64, (const char*, int, ...));
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    int fd = real_open64(path, flags, mode);
    opened(fd, path, flags);
    return fd;
}

int openat(int dirfd, const char* path, int flags, ...) {
    REAL(int, openat, (int, const char*, int, ...));
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    int fd = real_openat(dirfd, path, flags, mode);
    opened(fd, path, flags);
    return fd;
}

int openat64(int dirfd, const char* path, int flags, ...) {
    REAL(int, openat64, (int, const char*, int, ...));
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    int fd = real_openat64(dirfd, path, flags, mode);
    opened(fd, path, flags);
    return fd;
}

/* What _FORTIFY_SOURCE turns an open without a mode into. */
int __open_2(const char* path, int flags) {
    REAL(int, __open_2, (const char*, int));
    int fd = real___open_2(path, flags);
    opened(fd, path, flags);
    return fd;
}

int __open64_2(const char* path, int flags) {
    REAL(int, __open64_2, (const char*, int));
    int fd = real___open64_2(path, flags);
    opened(fd, path, flags);
    return fd;
}

int fsync(int fd) {
    REAL(int, fsync, (int));
    if (aimed(fd, f_fsync)) {
        note("fsync");
        errno = EIO;
        return -1;
    }
    return real_fsync(fd);
}

int close(int fd) {
    REAL(int, close, (int));
    int fail = aimed(fd, f_close);
    if (fd >= 0 && fd < (int)sizeof g_aimed) g_aimed[fd] = 0;
    int r = real_close(fd);
    if (fail && r == 0) {
        note("close");
        errno = EIO;
        return -1;
    }
    return r;
}

int fchmod(int fd, mode_t mode) {
    REAL(int, fchmod, (int, mode_t));
    if (aimed(fd, f_fchmod)) {
        note("fchmod");
        errno = EPERM;
        return -1;
    }
    return real_fchmod(fd, mode);
}

/* Short writes alternate with whole ones: each short one must be resumed
 * just after its last byte, neither repeating nor skipping any. */
static int short_turn(int fd) {
    static int turn = 0;
    setup();
    if (g_fault != f_short_write || fd == 2) return 0;
    return (turn ^= 1) != 0;
}

ssize_t write(int fd, const void* buf, size_t n) {
    REAL(ssize_t, write, (int, const void*, size_t));
    if (n > 1 && short_turn(fd)) {
        note("short write");
        return real_write(fd, buf, n / 2);
    }
    return real_write(fd, buf, n);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    REAL(ssize_t, writev, (int, const struct iovec*, int));
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += iov[i].iov_len;
    if (total > 1 && count <= 1024 && short_turn(fd)) {
        /* The first half, which mostly ends inside a span. */
        struct iovec part[1024];
        size_t left = total / 2;
        int n = 0;
        for (; n < count && left > 0; ++n) {
            part[n] = iov[n];
            if (part[n].iov_len > left) part[n].iov_len = left;
            left -= part[n].iov_len;
        }
        note("short writev");
        return real_writev(fd, part, n);
    }
    return real_writev(fd, iov, count);
}

static int rename_fault(void) {
    setup();
    if (g_fault == f_rename_einval || g_fault == f_rename_enosys) {
        note("renameat2");
        errno = g_fault == f_rename_einval ? EINVAL : ENOSYS;
        return 1;
    }
    return 0;
}

int renameat2(int olddirfd, const char* from, int newdirfd, const char* to, unsigned int flags) {
    REAL(int, renameat2, (int, const char*, int, const char*, unsigned int));
    if (rename_fault()) return -1;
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
    if (number == SYS_renameat2 && rename_fault()) return -1;
#endif
    return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
