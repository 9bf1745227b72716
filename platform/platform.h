// The operating system, and nothing above it: byte I/O on handles and the
// file operations built on it. posix.cpp and win32.cpp implement the os_
// primitives; files.cpp builds the rename that may cross volumes on them.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Byte I/O -------------------------------------------------------------

// A file descriptor on POSIX, a HANDLE on Win32.
typedef intptr_t os_handle;
const os_handle no_handle = -1;

// Called once at start-up: a write to a closed pipe must be a write failure,
// not a signal, and a closed standard stream must not lend its number to
// the next file opened.
void os_init();

os_handle os_stdin();
os_handle os_stdout();
bool os_is_terminal(os_handle h);

// Opens an existing file for reading; no_handle when it cannot be opened or
// is a directory.
os_handle os_open_read(const char* name);
// Opens a file for writing, created or emptied; no_handle on failure.
os_handle os_open_write(const char* name);

enum class create_status { created, name_taken, failed };
// Creates a new file readable and writable by its owner only, never through
// a link and never over an existing entry.
create_status os_create_new(const char* name, os_handle* h);

// Bytes read (> 0), 0 at the end of the input, -1 when the read failed.
// A broken pipe is the end of the input.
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
bool os_close(os_handle h);
// Gives `to` the permission bits of `from` (nothing to do on Win32).
bool os_copy_mode(os_handle from, os_handle to);

[[noreturn]] void os_exit(int status);

// ---- File operations --------------------------------------------------------

// Longer than any name that the system opens, in bytes.
#if defined(_WIN32)
const size_t os_path_max = 0x10000;
#else
const size_t os_path_max = 4096;
#endif

// True when the file system has an entry of that name: a file, a directory,
// or a link, even a dangling one.
bool file_exists(const char* name);
bool file_remove(const char* name);
// True when both names exist and designate the same file.
bool same_file(const char* a, const char* b);

enum class rename_status { renamed, other_volume, failed };
// A rename within one volume that never replaces (no copying).
rename_status os_rename_noreplace(const char* from, const char* to);
// Gives a file a new name, also in another directory or on another volume
// (then as a copy that takes the new name only once it is whole). Never
// replaces an existing entry, and never leaves a partial file under the new
// name.
bool file_rename(const char* from, const char* to);
