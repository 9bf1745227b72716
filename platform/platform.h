// The small layer between Tagferry and the operating system: plain byte I/O,
// the program's own text streams on top of it, file operations, and the one
// exit path. posix.cpp and win32.cpp implement the os_ primitives; the text
// streams and the cross-volume move are shared (text_stream.cpp, files.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Byte I/O -------------------------------------------------------------

// A file descriptor on POSIX, a HANDLE on Win32.
typedef intptr_t os_handle;
const os_handle no_handle = -1;

// Called once at start-up: a write to a closed pipe must be a write failure,
// not a signal.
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
bool os_sync(os_handle h);
bool os_close(os_handle h);
// Gives `to` the permission bits of `from` (nothing to do on Win32).
bool os_copy_mode(os_handle from, os_handle to);

[[noreturn]] void os_exit(int status);

// ---- File operations --------------------------------------------------------

// True when the file system has an entry of that name: a file, a directory,
// or a link, even a dangling one.
bool file_exists(const char* name);
bool file_remove(const char* name);
// Gives a file a new name, also in another directory or on another volume.
// Never replaces an existing entry, and never leaves a partial file under
// the new name.
bool file_rename(const char* from, const char* to);
// True when both names exist and designate the same file.
bool same_file(const char* a, const char* b);

enum class rename_status { renamed, other_volume, failed };
// A rename within one volume that never replaces (no copying).
rename_status os_rename_noreplace(const char* from, const char* to);

// ---- Text streams -----------------------------------------------------------
// On input every CR is removed and the first Ctrl-Z ends the input; on output
// every LF is written as CR LF. Bytes are otherwise untouched, NUL included.

const size_t stream_buffer_size = 0x100000;

enum class read_status { piece, end, failed };

struct text_in {
    os_handle h;
    unsigned char* buf;
    size_t cap;
    size_t pos, end;     // unread bytes
    size_t lf_from;      // no line feed in [pos, lf_from)
    bool at_eof;
    bool line_start;
    bool own_buf;
    unsigned char fallback[4096 + 64];
};

// Input handed out a buffer at a time: whole lines as they came (CRs still
// in them), or one piece with its CRs already removed, when a line has no
// end in sight or the input ends without one. The bytes stay valid until the
// next call of text_in_block.
struct text_block {
    unsigned char* p;
    unsigned char* stop;
    bool lines;
    bool starts_line;      // the first piece begins a line
};

// cap: the buffer's size, stream_buffer_size but for tests; at least the
// longest line start that an editor is given.
void text_in_open(text_in* in, os_handle h, size_t cap = stream_buffer_size);
read_status text_in_block(text_in* in, text_block* block);
// Closes the handle too unless it is standard input.
void text_in_close(text_in* in);

struct text_out {
    os_handle h;
    unsigned char* buf;
    size_t cap, len;
    // What is to be written, in order: bytes of buf, or borrowed bytes.
    byte_span spans[64];
    int span_count;
    bool borrowing;
    bool failed;
    bool flush_lines;    // a terminal sees every line as it comes
    bool own_buf;
    bool discard_on_fail; // a temporary file: removed, not kept, by a failed run
    const char* name;    // for discard_on_fail
    unsigned char fallback[4096];
};

// Standard output, opened on first use and written out by the exit path.
text_out* std_out();

// Registers the stream with the exit path. cap: the buffer's size, as for text_in_open.
void text_out_open(text_out* out, os_handle h, const char* name, bool discard_on_fail,
                   size_t cap = stream_buffer_size);
// Writes bytes and then, when newline is set, CR LF. False once a write failed.
bool text_out_put(text_out* out, const void* p, size_t n, bool newline);
// Takes bytes that are already in their output form without copying them;
// they must stay as they are until text_out_return.
bool text_out_lend(text_out* out, const void* p, size_t n);
// Writes out what was lent, so that its memory may change.
bool text_out_return(text_out* out);
// Writes a text whose line feeds become CR LF.
bool text_out_text(text_out* out, const char* s, size_t n);
bool text_out_flush(text_out* out);
// Writes out, syncs when asked, closes and unregisters. False when any of it failed.
bool text_out_close(text_out* out, bool sync);

// Line editing in place: the line's first bytes (at most the limit given
// with it, line feed excluded); the length must stay the same.
typedef void (*line_editor)(char* line, size_t len);

// Writes the block to the output, its CRs removed and every line feed as
// CR LF, after `edit` has seen the start of each line in it. False once a
// write failed.
bool text_block_write(text_block* b, text_out* out, line_editor edit, size_t edit_limit);
// Lowers the line scan to bytes (0), SSE2 (1) or AVX2 (2) at most, so that
// tests can run every one on a CPU that has them all.
void text_scan_limit(int level);

// The one exit path: writes out every open output stream (a failed run removes
// a temporary one instead) and ends the process.
[[noreturn]] void exit_process(int status);
