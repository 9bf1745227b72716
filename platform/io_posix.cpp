// Byte I/O on descriptors, and the start-up that keeps it sound.
#include "platform/posix.h"

#include <csignal>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace posix_os;

namespace {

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
os_handle os_stderr() { return 2; }
bool os_is_terminal(os_handle h) { return isatty(fd_of(h)) == 1; }

bool os_may_wait(os_handle h) {
    struct stat st;
    return fstat(fd_of(h), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode));
}

bool os_read_would_wait(os_handle h) {
    struct pollfd p = {fd_of(h), POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // A hang-up or an error is told by the read itself, at once. Where the
    // descriptor cannot be asked, what came is shown first, as if it would.
    return ready <= 0;
}

void os_grow_pipe(os_handle h, size_t size) {
#if defined(F_SETPIPE_SZ)
    struct stat st;
    if (fstat(fd_of(h), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    int now = fcntl(fd_of(h), F_GETPIPE_SZ);
    // Over the user's share of pipe memory the system refuses; that is fine.
    if (now >= 0 && static_cast<size_t>(now) < size) fcntl(fd_of(h), F_SETPIPE_SZ, static_cast<int>(size));
#else
    (void)h;
    (void)size;
#endif
}

os_handle os_open_read(const char* name) {
    int fd = open_retry(name, O_RDONLY);
    if (fd < 0) return no_handle;
    struct stat st;
    // A directory opens for reading here, but it is no text to convert.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(fd);
        errno = error;
        return no_handle;
    }
    return fd;
}

os_handle os_open_write(const char* name, os_handle reading, bool* is_read) {
    // Emptied only once it is known not to be the file that is read.
    int fd = open_retry(name, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) return no_handle;
    struct stat out, in;
    bool ok = fstat(fd, &out) == 0;
    if (ok && S_ISREG(out.st_mode)) {
        if (reading != no_handle && fstat(fd_of(reading), &in) != 0) {
            ok = false;  // it may be the file that is read
        } else if (reading != no_handle && is_file(in, id_of(out))) {
            if (is_read) *is_read = true;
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

create_status os_create_new(const char* name, os_handle* h) {
    int fd = open_retry(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        *h = fd;
        return create_status::created;
    }
    return create_status_of(errno);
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

int os_last_error() { return errno; }

void os_set_last_error(int error) { errno = error; }
