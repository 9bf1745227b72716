// The input's lock, and the backup's: flock on a descriptor of their own.
#include "platform/posix.h"

#include <sys/file.h>
#include <unistd.h>

using namespace posix_os;

open_status os_open_locked(const char* name, os_handle* h, os_handle* lock) {
    for (;;) {
        // Not blocking: opening a FIFO would wait for a writer.
        int fd = open_retry(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return open_status::failed;
        struct stat held, named;
        bool known = fstat(fd, &held) == 0;
        if (!known || !S_ISREG(held.st_mode)) {
            const int error = known ? EISDIR : errno;
            close(fd);
            errno = error;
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
