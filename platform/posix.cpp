#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <langinfo.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#endif

namespace {

int fd_of(os_handle h) { return static_cast<int>(h); }

int open_retry(const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = open(name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Standard output was closed when the run began: a failed output.
bool g_stdout_closed = false;

// A descriptor that another process made non-blocking answers EAGAIN when it
// is not ready; that is a pause, not a failure. False when waiting failed.
// Kept out of line: inlined through the writes into the line loops, it
// cost them some 6% more instructions on LF-only text.
__attribute__((cold, noinline)) bool wait_ready(int fd, short events) {
    struct pollfd p = {fd, events, 0};
    int n;
    do {
        n = poll(&p, 1, -1);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// put() until it writes something or fails otherwise than by an interrupt
// or a descriptor not ready; its result, -1 on failure.
template <class F>
ssize_t write_retry(int fd, F put) {
    for (;;) {
        ssize_t n = put();
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (!would_block(errno) || !wait_ready(fd, POLLOUT)) return -1;
    }
}

}  // namespace

void os_init() {
    (void)std::signal(SIGPIPE, SIG_IGN);  // cannot fail for a valid signal
    // Beyond a file size limit a write must fail like one on a full disk
    // (EFBIG), not end the run before the temporary file is removed.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    // A closed standard stream would hand its number to the next file opened,
    // and diagnostics would land in that file.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            if (fd == 1) g_stdout_closed = true;
            int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null_fd >= 0 && null_fd != fd) {
                dup2(null_fd, fd);
                close(null_fd);
            }
        }
    }
}

os_handle os_stdin() { return 0; }
os_handle os_stdout() { return g_stdout_closed ? no_handle : 1; }
bool os_is_terminal(os_handle h) { return isatty(fd_of(h)) == 1; }

os_handle os_open_read(const char* name) {
    int fd = open_retry(name, O_RDONLY);
    if (fd < 0) return no_handle;
    struct stat st;
    // A directory opens for reading here, but it is no text to convert.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return no_handle;
    }
    return fd;
}

os_handle os_open_write(const char* name, os_handle reading) {
    // Emptied only once it is known not to be the file that is read.
    int fd = open_retry(name, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) return no_handle;
    struct stat out, in;
    bool ok = fstat(fd, &out) == 0;
    if (ok && S_ISREG(out.st_mode)) {
        if (reading != no_handle && fstat(fd_of(reading), &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino) {
            ok = false;
            errno = EBUSY;
        } else {
            ok = ftruncate(fd, 0) == 0;
        }
    }
    if (ok) return fd;
    const int error = errno;
    close(fd);
    errno = error;
    return no_handle;
}

open_status os_open_locked(const char* name, os_handle* h, os_handle* lock) {
    for (;;) {
        // Not blocking: opening a FIFO would wait for a writer.
        int fd = open_retry(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return open_status::failed;
        struct stat held, named;
        bool known = fstat(fd, &held) == 0;
        if (!known || !S_ISREG(held.st_mode)) {
            close(fd);
            // A directory is no text to read, as os_open_read has it.
            return known && !S_ISDIR(held.st_mode) ? open_status::not_regular : open_status::failed;
        }
        (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // a regular file never blocks anyway
        // The lock lives on a descriptor of its own, so that the input can be
        // closed before its name moves while the lock is still held.
        int l = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (l < 0) {
            close(fd);
            return open_status::failed;
        }
        int locked;
        do {
            locked = flock(l, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            close(l);
            l = -1;
        }
        // The run before may have put another file under the name meanwhile.
        if (stat(name, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            *h = fd;
            *lock = l < 0 ? no_handle : l;
            return open_status::opened;
        }
        if (l >= 0) close(l);
        close(fd);
    }
}

void os_unlock(os_handle lock) {
    if (lock != no_handle) close(fd_of(lock));
}

namespace {

bool is_file(const struct stat& st, const os_file_id& id) {
    return static_cast<uint64_t>(st.st_dev) == id.volume && static_cast<uint64_t>(st.st_ino) == id.index;
}

}  // namespace

bool os_handle_id(os_handle h, os_file_id* id) {
    struct stat st;
    if (fstat(fd_of(h), &st) != 0) return false;
    *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool os_names_file(const char* name, const os_file_id& id) {
    struct stat st;
    return stat(name, &st) == 0 && is_file(st, id);
}

os_handle os_lock_also(const char* name, const char* by, const os_file_id& held) {
    // Each run that waits holds its input and waits for the lock of the one
    // file under its input's name and ".bak": a chain of such runs goes on
    // to ever longer names in one folder, and never comes back.
    struct stat input;
    const bool plain_input = lstat(by, &input) == 0 && !S_ISLNK(input.st_mode);
    for (;;) {
        struct stat entry, opened, named;
        if (lstat(name, &entry) != 0) return no_handle;
        int fd = open_retry(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return no_handle;
        if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || is_file(opened, held)) {
            close(fd);
            return no_handle;
        }
        const bool may_wait = plain_input && S_ISREG(entry.st_mode) && entry.st_nlink == 1;
        int locked;
        do {
            locked = flock(fd, may_wait ? LOCK_EX : LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            close(fd);
            return no_handle;
        }
        // The run before may have put another file under the name meanwhile.
        if (stat(name, &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) return fd;
        close(fd);
    }
}

create_status os_create_new(const char* name, os_handle* h) {
    int fd = open_retry(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        *h = fd;
        return create_status::created;
    }
    if (errno == EEXIST) return create_status::name_taken;
    return errno == EACCES || errno == EPERM || errno == EROFS ? create_status::refused : create_status::failed;
}

long os_read(os_handle h, void* buf, size_t n) {
    for (;;) {
        ssize_t got = read(fd_of(h), buf, n);
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) continue;
        if (!would_block(errno) || !wait_ready(fd_of(h), POLLIN)) return -1;
    }
}

bool os_write(os_handle h, const void* buf, size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t put = write_retry(fd_of(h), [&] { return write(fd_of(h), p, n); });
        if (put < 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

bool os_write_spans(os_handle h, const byte_span* spans, int count) {
    struct iovec iov[64];
    while (count > 0) {
        int batch = count < 64 ? count : 64;
        for (int i = 0; i < batch; ++i) iov[i] = {const_cast<unsigned char*>(spans[i].p), spans[i].n};
        struct iovec* at = iov;
        int left = batch;
        while (left > 0) {
            ssize_t put = write_retry(fd_of(h), [&] { return writev(fd_of(h), at, left); });
            if (put < 0) return false;
            // Skip what went out; a partial write resumes inside a span.
            size_t done = static_cast<size_t>(put);
            while (left > 0 && done >= at->iov_len) {
                done -= at->iov_len;
                ++at;
                --left;
            }
            if (left > 0) {
                at->iov_base = static_cast<char*>(at->iov_base) + done;
                at->iov_len -= done;
            }
        }
        spans += batch;
        count -= batch;
    }
    return true;
}

// Shorter runs are copied: their span would cost more than the copy, and a
// writev of 64 spans still moves a whole buffer.
size_t os_span_min(os_handle) { return 0x4000; }

bool os_sync(os_handle h) { return fsync(fd_of(h)) == 0; }

bool os_rewind(os_handle h) { return lseek(fd_of(h), 0, SEEK_SET) == 0; }

bool os_close(os_handle h) {
    // After EINTR the descriptor is gone on Linux; retrying could close another.
    return close(fd_of(h)) == 0 || errno == EINTR;
}

#if defined(__linux__)
namespace {

const char acl_access[] = "system.posix_acl_access";

// A refusal of the file system or of the process's rights, not a failing disk.
bool refused(int err) {
    return err == ENOTSUP || err == EOPNOTSUPP || err == EPERM || err == EACCES || err == EINVAL || err == E2BIG ||
           err == ERANGE || err == ENOSYS;
}

// An attribute of `size` bytes that `fd`'s file system refused for want of
// space, while it has room for far more: too big for that volume (ext4
// holds one block of them), not a full disk, and no failure.
bool too_big_for(int fd, int err, size_t size) {
    struct statvfs v;
    if (err != ENOSPC || fstatvfs(fd, &v) != 0) return false;
    const unsigned long long blocks = geteuid() == 0 ? v.f_bfree : v.f_bavail;
    return blocks * v.f_frsize >= 2 * (size + v.f_bsize);
}

// Attributes that never go with a new text: they vouch for the old bytes
// (file capabilities, integrity hashes), or the ACL handled on its own, or
// a folder's default ACL, or another file system's own (system.*).
bool carried_xattr(const char* name) {
    if (std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "trusted.", 8) == 0) return true;
    return std::strncmp(name, "security.", 9) == 0 && std::strcmp(name, "security.capability") != 0 &&
           std::strcmp(name, "security.ima") != 0 && std::strcmp(name, "security.evm") != 0;
}

// The largest name list and value Linux holds (XATTR_LIST_MAX, XATTR_SIZE_MAX);
// one copy at a time, so no memory to ask for.
unsigned char g_xattr_list[0x10000];
unsigned char g_xattr_value[0x10000];

// The extended attributes that the process may read and `to`'s file
// system holds. False only when the disk fails.
bool copy_xattrs(int from, int to) {
    ssize_t len = flistxattr(from, reinterpret_cast<char*>(g_xattr_list), sizeof g_xattr_list);
    if (len < 0) return refused(errno);
    for (ssize_t at = 0; at < len;) {
        const char* name = reinterpret_cast<const char*>(g_xattr_list) + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        if (!carried_xattr(name)) continue;
        ssize_t n = fgetxattr(from, name, g_xattr_value, sizeof g_xattr_value);
        if (n < 0) {
            if (errno == ENODATA || refused(errno)) continue;  // gone meanwhile, or not ours to read
            return false;
        }
        if (fsetxattr(to, name, g_xattr_value, static_cast<size_t>(n), 0) != 0 && !refused(errno) &&
            !too_big_for(to, errno, static_cast<size_t>(n)))
            return false;
    }
    return true;
}

// The permission bits that an ACL grants its owning group: the owning
// group's entry as the mask limits it. -1 when the value is no ACL.
int acl_group_bits(const unsigned char* acl, ssize_t n) {
    // The layout of include/uapi/linux/posix_acl_xattr.h, little-endian:
    // a version (2), then entries of tag u16, perm u16, id u32.
    auto u16 = [&](ssize_t at) { return acl[at] | acl[at + 1] << 8; };
    if (n < 4 || (n - 4) % 8 != 0 || u16(0) != 2) return -1;
    int group = -1, mask = 7;
    for (ssize_t at = 4; at < n; at += 8) {
        if (u16(at) == 0x04) group = u16(at + 2) & 7;  // ACL_GROUP_OBJ
        if (u16(at) == 0x10) mask = u16(at + 2) & 7;   // ACL_MASK
    }
    return group < 0 ? -1 : group & mask;
}

}  // namespace
#endif

bool os_copy_owner_mode(os_handle from, os_handle to) {
    struct stat src, dst;
    if (fstat(fd_of(from), &src) != 0) return false;
    // Only root may give a file away; anyone may give it one of their groups.
    if (fchown(fd_of(to), src.st_uid, src.st_gid) != 0 && fchown(fd_of(to), static_cast<uid_t>(-1), src.st_gid) != 0) {
        // Neither: the fstat below sees the owner and group the file has.
    }
    if (fstat(fd_of(to), &dst) != 0) return false;
    mode_t mode = src.st_mode & 07777;
    if (dst.st_uid != src.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (dst.st_gid != src.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    bool attrs_ok = true;
#if defined(__linux__)
    // While the file is still its owner's to write: user.* asks for that.
    attrs_ok = copy_xattrs(fd_of(from), fd_of(to));
    ssize_t n = fgetxattr(fd_of(from), acl_access, g_xattr_value, sizeof g_xattr_value);
    if (n < 0 && errno != ENODATA && !refused(errno)) attrs_ok = false;
    // An input without an ACL: none that the new file inherited from its
    // folder's default ACL stays, which would grant what the input does not.
    if (n < 0 && errno == ENODATA && fremovexattr(fd_of(to), acl_access) != 0 && errno != ENODATA &&
        !refused(errno))
        attrs_ok = false;
    if (n >= 0) {
        // The ACL first: the chmod after it then sets its mask to the mode's
        // group bits, which are the input's mask already. Without the ACL the
        // group bits are what the owning group was granted, never the mask,
        // which spoke for the named entries too.
        if (fsetxattr(fd_of(to), acl_access, g_xattr_value, static_cast<size_t>(n), 0) != 0) {
            if (!refused(errno) && !too_big_for(fd_of(to), errno, static_cast<size_t>(n))) attrs_ok = false;
            int group = acl_group_bits(g_xattr_value, n);
            mode &= ~static_cast<mode_t>(S_IRWXG);
            if (group > 0) mode |= static_cast<mode_t>(group) << 3;
        }
    }
#endif
    if (fchmod(fd_of(to), mode) == 0) return attrs_ok;
    // FAT holds no bits: its files all have the mount's. The owner of a
    // file is refused only there.
    bool no_bits = errno == ENOSYS || errno == EOPNOTSUPP || errno == ENOTSUP ||
                   (errno == EPERM && dst.st_uid == geteuid());
    return no_bits && attrs_ok;
}

namespace {

const int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};
void (*volatile g_on_interrupt)() = nullptr;
volatile sig_atomic_t g_holds = 0;
sigset_t g_held_mask;

void interrupt_set(sigset_t* set) {
    sigemptyset(set);
    for (int sig : interrupt_signals) sigaddset(set, sig);
}

// Every call here is async-signal-safe; the three signals are blocked while
// it runs, so the handler never runs twice.
void on_interrupt_signal(int sig) {
    if (void (*handler)() = g_on_interrupt) handler();
    // Ends as the signal would have: its default action, now.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    (void)sigaction(sig, &dfl, nullptr);
    (void)raise(sig);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    (void)sigprocmask(SIG_UNBLOCK, &one, nullptr);
    _exit(128 + sig);  // not reached: the default action of all three ends the process
}

}  // namespace

void os_on_interrupt(void (*handler)()) {
    g_on_interrupt = handler;
    struct sigaction sa = {};
    sa.sa_handler = on_interrupt_signal;
    interrupt_set(&sa.sa_mask);
    for (int sig : interrupt_signals) {
        struct sigaction old;
        // A signal that the run was started to ignore (nohup, a background
        // job of a shell without job control) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        (void)sigaction(sig, &sa, nullptr);
    }
}

void os_hold_interrupts() {
    sigset_t set, old;
    interrupt_set(&set);
    (void)sigprocmask(SIG_BLOCK, &set, &old);
    if (g_holds++ == 0) g_held_mask = old;
}

void os_release_interrupts() {
    if (g_holds == 0 || --g_holds > 0) return;
    // A signal that came meanwhile is delivered here.
    (void)sigprocmask(SIG_SETMASK, &g_held_mask, nullptr);
}

void os_exit(int status) { _exit(status); }

unsigned long os_process_id() { return static_cast<unsigned long>(getpid()); }

int os_last_error() { return errno; }

void os_set_last_error(int error) { errno = error; }

bool file_remove(const char* name, const char*) { return unlink(name) == 0 || errno == ENOENT; }

bool os_may_move(const char*) { return true; }

bool os_may_replace(const char*, os_handle*) { return true; }

bool is_directory(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// True when every part of the name is listed in its folder spelled as the
// name spells it; false where one is not, or a folder cannot be listed.
bool spelled_as_listed(const char* name) {
    char folder[os_path_max];
    const size_t len = std::strlen(name);
    if (len >= sizeof folder) return false;
    for (size_t at = 0; at < len;) {
        size_t end = at;
        while (end < len && name[end] != '/') ++end;
        const size_t part = end - at;
        const bool dots = (part == 1 && name[at] == '.') || (part == 2 && name[at] == '.' && name[at + 1] == '.');
        if (part > 0 && !dots) {
            std::memcpy(folder, name, at);
            folder[at] = '\0';
            DIR* d = opendir(at ? folder : ".");
            if (!d) return false;
            bool listed = false;
            while (dirent* e = readdir(d)) {
                if (std::strlen(e->d_name) == part && std::memcmp(e->d_name, name + at, part) == 0) {
                    listed = true;
                    break;
                }
            }
            closedir(d);
            if (!listed) return false;
        }
        at = end + 1;
    }
    return true;
}

}  // namespace

bool os_name_fits(const char*) { return true; }

bool os_same_name_folded(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0 || sa.st_dev != sb.st_dev) return false;
    if (sa.st_ino == sb.st_ino) return true;
    // A name that resolves though one of its parts is listed in other case
    // is on a volume that folds case, which may number each spelling apart
    // (FAT through FUSE): there every spelling is the input. Where a
    // folder cannot be listed, so too: writing b would empty the input.
    return !spelled_as_listed(a) || !spelled_as_listed(b);
}

bool same_entry(const char* a, const char* b) {
    struct stat sa, sb;
    if (lstat(a, &sa) != 0 || lstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

move_status link_failure(int error) {
    switch (error) {
    case EEXIST:
        return move_status::name_taken;
    case EXDEV:
        return move_status::other_volume;
    case EPERM:  // a file system without links, or one that keeps them to the owner
    case EOPNOTSUPP:
    case EMLINK:
        return move_status::unsupported;
    case ENOENT:
        return move_status::absent;
    default:
        return move_status::failed;
    }
}

}  // namespace

move_status os_rename_new(const char* from, const char* to) {
#if defined(__linux__) && defined(SYS_renameat2)
    if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1 /* RENAME_NOREPLACE */) == 0) return move_status::done;
    if (errno == EEXIST) return move_status::name_taken;
    if (errno == EXDEV) return move_status::other_volume;
    if (errno == ENOENT) return move_status::absent;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return move_status::failed;
#endif
    // Where the file system cannot refuse to replace, a hard link can.
    if (link(from, to) == 0) {
        if (unlink(from) == 0) return move_status::done;
        const int error = errno;
        const bool removed = unlink(to) == 0;
        errno = error;
        return removed ? move_status::failed : move_status::left;
    }
    const move_status st = errno == ENOSYS ? move_status::unsupported : link_failure(errno);
    if (st != move_status::unsupported) return st;
    // Neither (FAT): the name is claimed by a new file, which the rename
    // then replaces; it never replaces an entry of anyone else's.
    int fd = open_retry(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) return errno == EEXIST ? move_status::name_taken : move_status::failed;
    close(fd);
    if (rename(from, to) == 0) return move_status::done;
    const int error = errno;
    if (unlink(to) != 0) {
        errno = error;
        return move_status::left;
    }
    errno = error;
    return error == ENOENT ? move_status::absent : move_status::failed;
}

bool os_rename_over(const char* from, const char* to, const char*) {
    if (rename(from, to) != 0) return false;
    // Between two names of one file rename(2) does nothing and keeps both:
    // `from` must go all the same, whatever the caller could tell of them.
    return !same_entry(from, to) || unlink(from) == 0;
}

bool os_put_in_place(const char* from, const char* to, const char*) { return rename(from, to) == 0; }

move_status os_link_new(const char* existing, const char* new_name) {
    // A symbolic link is linked itself, not followed.
    if (link(existing, new_name) == 0) return move_status::done;
    return link_failure(errno);
}

move_status os_link_held(os_handle h, const char* name, const char* new_name) {
#if defined(__linux__)
    // linkat with AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH; the open
    // file's entry in /proc is there for any user.
    char self[40];
    (void)std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_of(h));
    if (linkat(AT_FDCWD, self, AT_FDCWD, new_name, AT_SYMLINK_FOLLOW) == 0) return move_status::done;
    // Without /proc, the name stands for the file; the caller checks it.
    if (errno != ENOENT || access("/proc/self/fd", F_OK) == 0) return link_failure(errno);
#else
    (void)h;
#endif
    if (link(name, new_name) == 0) return move_status::done;
    return link_failure(errno);
}

namespace {

// The first of the variables that is set and not empty, as setlocale reads them.
const char* first_set(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const char* v = getenv(n);
        if (v && *v) return v;
    }
    return nullptr;
}

bool is_c_locale(const char* name) {
    for (const char* c : {"C", "POSIX"}) {
        size_t n = std::strlen(c);
        if (std::strncmp(name, c, n) == 0 && (name[n] == '\0' || name[n] == '.' || name[n] == '@')) return true;
    }
    return false;
}

// A codeset's name as the C libraries and locale names spell it:
// case, '-' and '_' do not count.
os_charset charset_named(const char* codeset) {
    char key[32];
    size_t n = 0;
    for (const char* p = codeset; *p && *p != '@' && n + 1 < sizeof key; ++p) {
        if (*p == '-' || *p == '_') continue;
        key[n++] = static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
    }
    key[n] = '\0';
    if (std::strcmp(key, "utf8") == 0) return os_charset::utf8;
    for (const char* s : {"sjis", "shiftjis", "cp932", "windows31j", "mskanji", "pck"}) {
        if (std::strcmp(key, s) == 0) return os_charset::sjis;
    }
    return os_charset::ascii;
}

}  // namespace

os_charset os_user_charset() {
    const char* messages = first_set({"LC_ALL", "LC_MESSAGES", "LANG"});
    if (!messages || is_c_locale(messages)) return os_charset::ascii;
    // The codeset is asked of the C library and the C locale put back at
    // once, so that no other call of the program ever sees a locale.
    if (setlocale(LC_CTYPE, "")) {
        os_charset set = charset_named(nl_langinfo(CODESET));
        (void)setlocale(LC_CTYPE, "C");
        return set;
    }
    // A locale named but not installed: its name's codeset, as a terminal set
    // up for it shows.
    const char* ctype = first_set({"LC_ALL", "LC_CTYPE", "LANG"});
    const char* dot = ctype ? std::strchr(ctype, '.') : nullptr;
    return dot ? charset_named(dot + 1) : os_charset::ascii;
}
