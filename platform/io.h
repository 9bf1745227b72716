// Byte I/O on handles (io_posix.cpp, io_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// A file descriptor on POSIX, a HANDLE on Win32.
typedef intptr_t os_handle;
const os_handle no_handle = -1;

// Called once at start-up: a write to a closed pipe or beyond a file size
// limit must be a write failure, not a signal, and a closed standard stream
// must not lend its number to the next file opened.
void os_init();

os_handle os_stdin();
// no_handle when the run began without a standard output.
os_handle os_stdout();
// Where the failures' reasons go; no_handle when there is none.
os_handle os_stderr();
bool os_is_terminal(os_handle h);
// Whether reads of h can wait for a writer or a user (a pipe, a socket, a
// terminal), where a file's never do; asked once per handle.
bool os_may_wait(os_handle h);
// Whether a read of such a handle would wait now, nothing being there yet.
bool os_read_would_wait(os_handle h);
// Grows the pipe that h reads to `size` bytes where h is one and the system
// allows it; otherwise, or when it fails, nothing changes.
void os_grow_pipe(os_handle h, size_t size);

// Opens an existing file for reading; no_handle when it cannot be opened or
// is a directory (os_last_error then says so, as for a directory to write:
// EISDIR; ERROR_DIRECTORY_NOT_SUPPORTED on Win32, which calls it access denied).
os_handle os_open_read(const char* name);
// Opens a file for writing, created or emptied; no_handle on failure, and
// also where it is the file that `reading` reads (by its volume and index,
// as os_handle_id tells), which is then never emptied and *is_read, where
// given, set. `reading` may be no_handle or any handle, a pipe's too.
os_handle os_open_write(const char* name, os_handle reading, bool* is_read = nullptr);

// refused: the folder takes no new file from this user (no permission to
// write it, a read-only volume).
enum class create_status { created, name_taken, refused, failed };
// Creates a new file readable and writable by its owner only (on Win32 a
// protected DACL for the process's user alone, where its user is known),
// never through a link and never over an existing entry.
create_status os_create_new(const char* name, os_handle* h);

// Bytes read (> 0), 0 at the end of the input, -1 when the read failed.
// A broken pipe is the end of the input. Reads and writes wait on a handle
// that is not ready, even one that another process made non-blocking.
long os_read(os_handle h, void* buf, size_t n);
// Writes all n bytes or fails.
bool os_write(os_handle h, const void* buf, size_t n);
struct byte_span {
    const unsigned char* p;
    size_t n;
};
// Writes all the spans, in order, or fails.
bool os_write_spans(os_handle h, const byte_span* spans, int count);
// Spans shorter than this are cheaper copied together than written each as
// its own span to h.
size_t os_span_min(os_handle h);
bool os_sync(os_handle h);
// Back to the file's first byte.
bool os_rewind(os_handle h);
bool os_close(os_handle h);

// The system's code for why the last call of the platform failed (errno on POSIX,
// GetLastError on Win32), read before any other call; 0 for none.
int os_last_error();
// Sets what os_last_error answers: a clean-up after a failure keeps the
// failure's code.
void os_set_last_error(int error);
