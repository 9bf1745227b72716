/* Loaded into the program by LD_PRELOAD in the black-box runs: makes system
 * calls fail, come back short, or stop the process, as a disk, a file
 * system, a kernel or a user may, so that the program's answer can be
 * watched from outside. TAGFERRY_FAULT holds one or more faults, separated
 * by ';':
 *
 *   CALL:error=ERRNO[:when=N|:when=N+][:path=PREFIX|:name=NAME]
 *       the Nth matching call (N+: the Nth and every later one; without
 *       when: every one) fails with that errno, and is not made
 *   CALL:signal=KILL|STOP|INT|TERM|HUP[:when=N|:when=N+][:path=PREFIX|:name=NAME]
 *       the process gets that signal at that call, before the call is made
 *       (after a STOP, once continued, or after a handler that returns,
 *       the call is made)
 *
 * CALL is one of
 *   link (also linkat), rename (also renameat), unlink (also unlinkat),
 *   renameat2 (the function and through syscall()),
 *   open (also openat and the 64 forms; only opens that create or write),
 *   fsync, close, fchmod, fchown, read, write (also writev; never on
 *   standard error), flock, fcntl_lock (F_SETLK, F_SETLKW, F_OFD_SETLK,
 *   F_OFD_SETLKW).
 * A close that fails still closes, as on Linux, where the descriptor is gone
 * whatever close answers. ERRNO is a name: EIO, EPERM, EMLINK, ENOSPC,
 * EXDEV, EACCES, EINVAL, EOPNOTSUPP, ENOSYS, EEXIST, ENOENT, EROFS, EFBIG,
 * EDQUOT, EBUSY, EAGAIN, EINTR, ENOLCK.
 *
 * A call matches when the last component of one of its paths begins with
 * PREFIX, or is NAME (name=in.log takes in.log and not in.log.bak); every
 * call matches without either. A call on a descriptor has the name that the
 * descriptor was opened with, and none (only a fault without path= matches)
 * when this library did not see it opened. Each fault counts its
 * own matching calls, whether another fault fires on them or not.
 *
 * The older forms, still taken:
 *   fsync[:PREFIX]   fsync fails (EIO)
 *   close[:PREFIX]   close closes, then reports EIO, as NFS may
 *   fchmod[:PREFIX]  fchmod fails (EPERM)
 *                    (PREFIX here limits the fault to files opened for
 *                    writing; all of them when absent)
 *   short_write      every other write or writev on any descriptor but 2
 *                    writes only half of what it was given
 *   renameat2_einval, renameat2_enosys
 *                    renameat2:error=EINVAL, renameat2:error=ENOSYS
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

enum call {
    c_link, c_rename, c_unlink, c_renameat2, c_open, c_fsync, c_close, c_fchmod, c_fchown,
    c_read, c_write, c_flock, c_fcntl_lock, c_calls
};
static const char* const call_names[c_calls] = {
    "link", "rename", "unlink", "renameat2", "open", "fsync", "close", "fchmod", "fchown",
    "read", "write", "flock", "fcntl_lock",
};

static const struct {
    const char* name;
    int value;
} errno_names[] = {
    {"EIO", EIO}, {"EPERM", EPERM}, {"EMLINK", EMLINK}, {"ENOSPC", ENOSPC}, {"EXDEV", EXDEV},
    {"EACCES", EACCES}, {"EINVAL", EINVAL}, {"EOPNOTSUPP", EOPNOTSUPP}, {"ENOSYS", ENOSYS},
    {"EEXIST", EEXIST}, {"ENOENT", ENOENT}, {"EROFS", EROFS}, {"EFBIG", EFBIG}, {"EDQUOT", EDQUOT},
    {"EBUSY", EBUSY}, {"EAGAIN", EAGAIN}, {"EINTR", EINTR}, {"ENOLCK", ENOLCK},
};

struct fault {
    enum call call;
    int err;           /* the errno to fail with, or */
    int sig;           /* the signal to raise */
    long when;         /* 0: every matching call */
    int from_on;       /* when=N+ */
    int writers_only;  /* the older forms: descriptors opened for writing */
    int whole;         /* name=: the prefix is the whole name */
    char prefix[256];
    long seen;         /* matching calls so far */
};

static struct fault g_faults[16];
static int g_fault_count = 0;
static int g_short_write = 0;
static int g_ready = 0;

/* What the program opened: each descriptor's last name component, and
 * whether it was opened for writing. */
#define MAX_FD 4096
static char g_names[MAX_FD][256];
static unsigned char g_writer[MAX_FD];

static void* next_fn(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) abort(); /* a libc without it cannot run the program either */
    return f;
}

#define REAL(ret, name, params) \
    static ret(*real_##name) params = 0; \
    if (!real_##name) real_##name = (ret(*) params)next_fn(#name)

static void bad_text(void) { abort(); }

static void add_fault(enum call call, int err, int sig, const char* prefix, int writers_only) {
    if (g_fault_count == (int)(sizeof g_faults / sizeof g_faults[0])) bad_text();
    struct fault* f = &g_faults[g_fault_count++];
    memset(f, 0, sizeof *f);
    f->call = call;
    f->err = err;
    f->sig = sig;
    f->writers_only = writers_only;
    snprintf(f->prefix, sizeof f->prefix, "%s", prefix);
}

static int call_by_name(const char* name) {
    for (int i = 0; i < c_calls; ++i) {
        if (strcmp(name, call_names[i]) == 0) return i;
    }
    bad_text();
    return 0;
}

/* One fault of TAGFERRY_FAULT, cut out of it and writable. */
static void parse_one(char* text) {
    char* rest = strchr(text, ':');
    if (rest) *rest++ = '\0';
    /* The older forms. */
    if (strcmp(text, "short_write") == 0 && !rest) {
        g_short_write = 1;
        return;
    }
    if (strcmp(text, "renameat2_einval") == 0 && !rest) return add_fault(c_renameat2, EINVAL, 0, "", 0);
    if (strcmp(text, "renameat2_enosys") == 0 && !rest) return add_fault(c_renameat2, ENOSYS, 0, "", 0);
    if (!rest || !strchr(rest, '=')) {
        int old_err = strcmp(text, "fsync") == 0   ? EIO
                      : strcmp(text, "close") == 0 ? EIO
                      : strcmp(text, "fchmod") == 0 ? EPERM
                                                    : 0;
        if (!old_err) bad_text();
        return add_fault((enum call)call_by_name(text), old_err, 0, rest ? rest : "", 1);
    }

    add_fault((enum call)call_by_name(text), 0, 0, "", 0);
    struct fault* f = &g_faults[g_fault_count - 1];
    while (rest) {
        char* field = rest;
        rest = strchr(rest, ':');
        if (rest) *rest++ = '\0';
        char* value = strchr(field, '=');
        if (!value) bad_text();
        *value++ = '\0';
        if (strcmp(field, "error") == 0) {
            for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; ++i) {
                if (strcmp(value, errno_names[i].name) == 0) f->err = errno_names[i].value;
            }
            if (!f->err) bad_text();
        } else if (strcmp(field, "signal") == 0) {
            static const struct {
                const char* name;
                int value;
            } signals[] = {{"KILL", SIGKILL}, {"STOP", SIGSTOP}, {"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}};
            for (size_t i = 0; i < sizeof signals / sizeof signals[0]; ++i) {
                if (strcmp(value, signals[i].name) == 0) f->sig = signals[i].value;
            }
            if (!f->sig) bad_text();
        } else if (strcmp(field, "when") == 0) {
            char* end;
            f->when = strtol(value, &end, 10);
            if (*end == '+') f->from_on = 1, ++end;
            if (end == value || *end || f->when < 1) bad_text();
        } else if (strcmp(field, "path") == 0 || strcmp(field, "name") == 0) {
            f->whole = field[0] == 'n';
            snprintf(f->prefix, sizeof f->prefix, "%s", value);
        } else {
            bad_text();
        }
    }
    if (!f->err == !f->sig) bad_text(); /* exactly one of them */
}

static void setup(void) {
    if (g_ready) return;
    g_ready = 1;
    const char* chosen = getenv("TAGFERRY_FAULT");
    if (!chosen) return;
    static char text[4096];
    if (snprintf(text, sizeof text, "%s", chosen) >= (int)sizeof text) bad_text();
    for (char* one = text; one;) {
        char* next = strchr(one, ';');
        if (next) *next++ = '\0';
        if (*one) parse_one(one);
        one = next;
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
        int n;
        if (!f) {
            n = snprintf(line, sizeof line, "%s\n", call);
        } else if (f->sig) {
            n = snprintf(line, sizeof line, "%s %s on %s, call %ld\n", call,
                         f->sig == SIGKILL ? "KILL" : f->sig == SIGSTOP ? "STOP" : "signal", name ? name : "", f->seen);
        } else {
            n = snprintf(line, sizeof line, "%s error %d on %s, call %ld\n", call, f->err, name ? name : "", f->seen);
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

static int matches(const char* name, const struct fault* f) {
    if (!name) return 0;
    return f->whole ? strcmp(base_of(name), f->prefix) == 0 : strncmp(base_of(name), f->prefix, strlen(f->prefix)) == 0;
}

/* Counts the call against every fault aimed at it and returns what is to
 * happen: 0 to make the call, 1 to fail it with errno set. A signal is
 * raised here. a and b: the call's names (null when it has fewer). */
static int strike(enum call call, const char* a, const char* b, int writer) {
    setup();
    struct fault* fired = 0;
    for (int i = 0; i < g_fault_count; ++i) {
        struct fault* f = &g_faults[i];
        if (f->call != call || (f->writers_only && !writer)) continue;
        if (!matches(a, f) && !matches(b, f)) continue;
        ++f->seen;
        if (!fired && (f->when == 0 || f->seen == f->when || (f->from_on && f->seen > f->when))) fired = f;
    }
    if (!fired) return 0;
    const char* name = a && (!b || matches(a, fired)) ? a : b;
    note(call_names[call], fired, name);
    if (fired->sig) {
        raise(fired->sig);
        return 0;
    }
    errno = fired->err;
    return 1;
}

static int tracked(int fd) { return fd >= 0 && fd < MAX_FD; }

/* A descriptor's call: its name as it was opened. */
static int strike_fd(enum call call, int fd) {
    return strike(call, tracked(fd) ? g_names[fd] : "", 0, tracked(fd) && g_writer[fd]);
}

static int writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

static void opened(int fd, const char* path, int flags) {
    if (!tracked(fd)) return;
    snprintf(g_names[fd], sizeof g_names[fd], "%s", base_of(path));
    g_writer[fd] = (flags & (O_WRONLY | O_RDWR)) != 0;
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
        if (writes(flags) && strike(c_open, path, 0, 1)) return -1;         \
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
    if (writes(flags) && strike(c_open, path, 0, 1)) return -1;
    int fd = real___open_2(path, flags);
    opened(fd, path, flags);
    return fd;
}

int __open64_2(const char* path, int flags) {
    REAL(int, __open64_2, (const char*, int));
    if (writes(flags) && strike(c_open, path, 0, 1)) return -1;
    int fd = real___open64_2(path, flags);
    opened(fd, path, flags);
    return fd;
}

int fsync(int fd) {
    REAL(int, fsync, (int));
    if (strike_fd(c_fsync, fd)) return -1;
    return real_fsync(fd);
}

int close(int fd) {
    REAL(int, close, (int));
    setup();
    int fail = strike_fd(c_close, fd);
    int err = errno;
    if (tracked(fd)) {
        g_names[fd][0] = '\0';
        g_writer[fd] = 0;
    }
    int r = real_close(fd);
    if (fail && r == 0) {
        errno = err;
        return -1;
    }
    return r;
}

int fchmod(int fd, mode_t mode) {
    REAL(int, fchmod, (int, mode_t));
    if (strike_fd(c_fchmod, fd)) return -1;
    return real_fchmod(fd, mode);
}

int fchown(int fd, uid_t uid, gid_t gid) {
    REAL(int, fchown, (int, uid_t, gid_t));
    if (strike_fd(c_fchown, fd)) return -1;
    return real_fchown(fd, uid, gid);
}

ssize_t read(int fd, void* buf, size_t n) {
    REAL(ssize_t, read, (int, void*, size_t));
    if (strike_fd(c_read, fd)) return -1;
    return real_read(fd, buf, n);
}

/* Short writes alternate with whole ones: each short one must be resumed
 * just after its last byte, neither repeating nor skipping any. */
static int short_turn(int fd) {
    static int turn = 0;
    setup();
    if (!g_short_write || fd == 2) return 0;
    return (turn ^= 1) != 0;
}

ssize_t write(int fd, const void* buf, size_t n) {
    REAL(ssize_t, write, (int, const void*, size_t));
    if (fd != 2 && strike_fd(c_write, fd)) return -1;
    if (n > 1 && short_turn(fd)) {
        note("short write", 0, 0);
        return real_write(fd, buf, n / 2);
    }
    return real_write(fd, buf, n);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    REAL(ssize_t, writev, (int, const struct iovec*, int));
    if (fd != 2 && strike_fd(c_write, fd)) return -1;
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
        note("short writev", 0, 0);
        return real_writev(fd, part, n);
    }
    return real_writev(fd, iov, count);
}

int flock(int fd, int op) {
    REAL(int, flock, (int, int));
    if (strike_fd(c_flock, fd)) return -1;
    return real_flock(fd, op);
}

static int lock_cmd(int cmd) {
    return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
}

/* The third argument, whatever its type, is passed on as a pointer's worth
 * of bits, as glibc itself does. */
int fcntl(int fd, int cmd, ...) {
    REAL(int, fcntl, (int, int, ...));
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (lock_cmd(cmd) && strike_fd(c_fcntl_lock, fd)) return -1;
    return real_fcntl(fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
    REAL(int, fcntl64, (int, int, ...));
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (lock_cmd(cmd) && strike_fd(c_fcntl_lock, fd)) return -1;
    return real_fcntl64(fd, cmd, arg);
}

int link(const char* from, const char* to) {
    REAL(int, link, (const char*, const char*));
    if (strike(c_link, from, to, 0)) return -1;
    return real_link(from, to);
}

int linkat(int olddirfd, const char* from, int newdirfd, const char* to, int flags) {
    REAL(int, linkat, (int, const char*, int, const char*, int));
    if (strike(c_link, from, to, 0)) return -1;
    return real_linkat(olddirfd, from, newdirfd, to, flags);
}

int rename(const char* from, const char* to) {
    REAL(int, rename, (const char*, const char*));
    if (strike(c_rename, from, to, 0)) return -1;
    return real_rename(from, to);
}

int renameat(int olddirfd, const char* from, int newdirfd, const char* to) {
    REAL(int, renameat, (int, const char*, int, const char*));
    if (strike(c_rename, from, to, 0)) return -1;
    return real_renameat(olddirfd, from, newdirfd, to);
}

int unlink(const char* path) {
    REAL(int, unlink, (const char*));
    if (strike(c_unlink, path, 0, 0)) return -1;
    return real_unlink(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    REAL(int, unlinkat, (int, const char*, int));
    if (strike(c_unlink, path, 0, 0)) return -1;
    return real_unlinkat(dirfd, path, flags);
}

int renameat2(int olddirfd, const char* from, int newdirfd, const char* to, unsigned int flags) {
    REAL(int, renameat2, (int, const char*, int, const char*, unsigned int));
    if (strike(c_renameat2, from, to, 0)) return -1;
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
    if (number == SYS_renameat2 && strike(c_renameat2, (const char*)a[1], (const char*)a[3], 0)) return -1;
#endif
    return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
