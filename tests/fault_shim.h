/* The system calls that the fault library (fault_shim.c) wraps: the one
 * list of them on POSIX, from which its call names, the actions each takes,
 * its wrappers of libc's entry points and of syscall() are made. A new call
 * is one row here (and a row in windows/win32_seam.h's list).
 *
 *   CALL(acts, kind, ret, name, params, args, subject)
 *       a call of the fault language, named after its libc function
 *   ALSO(call, kind, ret, name, params, args, subject)
 *       another entry point of libc that counts as `call`
 *   SYSCALL(call, number, subject)
 *       `call` made through syscall(); x[i] is its i-th argument as a long
 *
 *   acts     the actions its wrapper carries out (fails: error= and
 *            signal=; fails_short: also short=)
 *   kind     plain: fails with -1 and errno, else calls libc; own: written
 *            out in fault_shim.c
 *   subject  what path= and name= are matched against: by_path(a, b), the
 *            call's names (0 for none), or by_fd(fd), the name that the
 *            descriptor was opened by */
#ifndef TAGFERRY_FAULT_SHIM_H
#define TAGFERRY_FAULT_SHIM_H

#define TAGFERRY_POSIX_CALLS(CALL, ALSO, SYSCALL)                                                              \
    CALL(fails, plain, int, link, (const char* a, const char* b), (a, b), by_path(a, b))                      \
    ALSO(link, plain, int, linkat, (int d, const char* a, int e, const char* b, int f), (d, a, e, b, f),       \
         by_path(a, b))                                                                                      \
    CALL(fails, plain, int, rename, (const char* a, const char* b), (a, b), by_path(a, b))                    \
    ALSO(rename, plain, int, renameat, (int d, const char* a, int e, const char* b), (d, a, e, b),            \
         by_path(a, b))                                                                                      \
    CALL(fails, plain, int, unlink, (const char* a), (a), by_path(a, 0))                                      \
    ALSO(unlink, plain, int, unlinkat, (int d, const char* a, int f), (d, a, f), by_path(a, 0))              \
    CALL(fails, plain, int, renameat2, (int d, const char* a, int e, const char* b, unsigned f),              \
         (d, a, e, b, f), by_path(a, b))                                                                     \
    SYSCALL(renameat2, SYS_renameat2, by_path((const char*)x[1], (const char*)x[3]))                         \
    /* Only opens that create or write. */                                                                   \
    CALL(fails, own, int, open, (const char* a, int b, ...), (a, b), by_path(a, 0))                           \
    ALSO(open, own, int, open64, (const char* a, int b, ...), (a, b), by_path(a, 0))                          \
    ALSO(open, own, int, openat, (int d, const char* a, int b, ...), (d, a, b), by_path(a, 0))                \
    ALSO(open, own, int, openat64, (int d, const char* a, int b, ...), (d, a, b), by_path(a, 0))              \
    ALSO(open, own, int, __open_2, (const char* a, int b), (a, b), by_path(a, 0))                             \
    ALSO(open, own, int, __open64_2, (const char* a, int b), (a, b), by_path(a, 0))                           \
    CALL(fails, plain, int, fsync, (int a), (a), by_fd(a))                                                    \
    /* Closes whatever it answers, as Linux does. */                                                         \
    CALL(fails, own, int, close, (int a), (a), by_fd(a))                                                      \
    CALL(fails, plain, int, fchmod, (int a, mode_t b), (a, b), by_fd(a))                                      \
    CALL(fails, plain, int, fchown, (int a, uid_t b, gid_t c), (a, b, c), by_fd(a))                           \
    CALL(fails, plain, int, fsetxattr, (int a, const char* b, const void* c, size_t d, int e), (a, b, c, d, e), \
         by_fd(a))                                                                                           \
    CALL(fails, plain, ssize_t, read, (int a, void* b, size_t c), (a, b, c), by_fd(a))                        \
    /* Never on standard error, which the runner reads. */                                                   \
    CALL(fails_short, own, ssize_t, write, (int a, const void* b, size_t c), (a, b, c), by_fd(a))             \
    ALSO(write, own, ssize_t, writev, (int a, const struct iovec* b, int c), (a, b, c), by_fd(a))             \
    CALL(fails, plain, int, flock, (int a, int b), (a, b), by_fd(a))                                          \
    CALL(fails, plain, off_t, lseek, (int a, off_t b, int c), (a, b, c), by_fd(a))                            \
    ALSO(lseek, plain, off64_t, lseek64, (int a, off64_t b, int c), (a, b, c), by_fd(a))                      \
    CALL(fails, plain, int, ftruncate, (int a, off_t b), (a, b), by_fd(a))                                    \
    CALL(fails, plain, int, poll, (struct pollfd* a, nfds_t b, int c), (a, b, c), by_fd(b > 0 ? a[0].fd : -1)) \
    /* Every command; a duplicate keeps its descriptor's name. */                                            \
    CALL(fails, own, int, fcntl, (int a, int b, ...), (a, b), by_fd(a))                                       \
    CALL(fails, plain, int, dup2, (int a, int b), (a, b), by_fd(a))                                           \
    CALL(fails, plain, int, fstat, (int a, struct stat* b), (a, b), by_fd(a))                                 \
    CALL(fails, plain, int, stat, (const char* a, struct stat* b), (a, b), by_path(a, 0))                     \
    CALL(fails, plain, int, lstat, (const char* a, struct stat* b), (a, b), by_path(a, 0))                    \
    CALL(fails, plain, int, access, (const char* a, int b), (a, b), by_path(a, 0))                            \
    CALL(fails, plain, int, fstatvfs, (int a, struct statvfs* b), (a, b), by_fd(a))                           \
    CALL(fails, plain, ssize_t, flistxattr, (int a, char* b, size_t c), (a, b, c), by_fd(a))                  \
    CALL(fails, plain, ssize_t, fgetxattr, (int a, const char* b, void* c, size_t d), (a, b, c, d), by_fd(a)) \
    CALL(fails, plain, int, fremovexattr, (int a, const char* b), (a, b), by_fd(a))                            \
    /* These two answer 0 and a null pointer when they fail. */                                              \
    CALL(fails, own, int, isatty, (int a), (a), by_fd(a))                                                     \
    CALL(fails, own, DIR*, opendir, (const char* a), (a), by_path(a, 0))

#endif
