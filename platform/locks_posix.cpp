// The folder's lock, and the input's: flock on a descriptor of their own.
#include "platform/posix.h"

#include <cstring>
#include <sys/file.h>
#include <unistd.h>

using namespace posix_os;

open_status os_open_locked(const char* name, os_handle* h, os_handle* lock) {
    for (;;) {
        struct stat held, named;
        // Looked at before it is opened: opening a FIFO for reading lets a
        // writer that waits on it go. A directory is no text to read, as
        // os_open_read has it.
        if (stat(name, &named) != 0) return open_status::failed;
        if (S_ISDIR(named.st_mode)) {
            errno = EISDIR;
            return open_status::failed;
        }
        if (!S_ISREG(named.st_mode)) return open_status::not_regular;
        // Not blocking: a FIFO put under the name meanwhile would wait for a writer.
        int fd = open_retry(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return open_status::failed;
        bool known = fstat(fd, &held) == 0;
        if (!known || !S_ISREG(held.st_mode)) {
            const int error = known ? EISDIR : errno;
            close(fd);
            errno = error;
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
        if (stat(name, &named) == 0 && is_file(named, id_of(held))) {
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

os_handle os_lock_folder(const char* name) {
    char folder[os_path_max + 2];
    const size_t len = os_dir_len(name);
    if (len >= os_path_max) return no_handle;
    std::memcpy(folder, name, len);
    std::memcpy(folder + len, ".", 2);
    const int fd = open_retry(folder, O_RDONLY | O_DIRECTORY | O_NOCTTY);
    if (fd < 0) return no_handle;
    int locked;
    do {
        locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) return fd;
    close(fd);
    return no_handle;
}
