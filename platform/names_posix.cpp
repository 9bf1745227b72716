// Names made, moved and removed: rename, link, unlink.
#include "platform/posix.h"

#include <cstdio>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

using namespace posix_os;

bool os_remove(const char* name, const char*) { return unlink(name) == 0 || errno == ENOENT; }

bool os_name_fits(const char*) { return true; }

bool os_may_move(const char*) { return true; }

bool os_may_replace(const char*, os_handle*) { return true; }

move_status os_rename_new(const char* from, const char* to) {
#if defined(__linux__) && defined(SYS_renameat2)
    if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1 /* RENAME_NOREPLACE */) == 0) return move_status::done;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return rename_status_of(errno);
#endif
    // Where the file system cannot refuse to replace, a hard link can.
    if (link(from, to) == 0) {
        if (unlink(from) == 0) return move_status::done;
        const int error = errno;
        const bool removed = unlink(to) == 0;
        errno = error;
        return removed ? move_status::failed : move_status::left;
    }
    const move_status st = errno == ENOSYS ? move_status::unsupported : link_status_of(errno);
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
    return !os_same_entry(from, to) || unlink(from) == 0;
}

bool os_put_in_place(const char* from, const char* to, const char*) { return rename(from, to) == 0; }

move_status os_link_new(const char* existing, const char* new_name) {
    // A symbolic link is linked itself, not followed.
    if (link(existing, new_name) == 0) return move_status::done;
    return link_status_of(errno);
}

move_status os_link_held(os_handle h, const char* name, const char* new_name) {
#if defined(__linux__)
    // linkat with AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH; the open
    // file's entry in /proc is there for any user.
    char self[40];
    (void)std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_of(h));
    if (linkat(AT_FDCWD, self, AT_FDCWD, new_name, AT_SYMLINK_FOLLOW) == 0) return move_status::done;
    // Without /proc, the name stands for the file; the caller checks it.
    if (errno != ENOENT || access("/proc/self/fd", F_OK) == 0) return link_status_of(errno);
#else
    (void)h;
#endif
    if (link(name, new_name) == 0) return move_status::done;
    return link_status_of(errno);
}

move_status os_exchange(const char* a, const char* b) {
#if defined(__linux__) && defined(SYS_renameat2)
    if (syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, 2 /* RENAME_EXCHANGE */) == 0) return move_status::done;
    if (errno == ENOENT) return move_status::absent;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return move_status::unsupported;
    return move_status::failed;
#else
    (void)a;
    (void)b;
    return move_status::unsupported;
#endif
}
