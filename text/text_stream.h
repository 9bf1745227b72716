// The program's own text streams over the byte I/O of platform/: on input
// every CR is removed and the first Ctrl-Z ends the input; on output every
// LF is written as CR LF. Bytes are otherwise untouched, NUL included, and
// are the same on every platform. Nothing here knows a file name.
#pragma once

#include "platform/platform.h"

#include <cstddef>

const size_t stream_buffer_size = 0x100000;

// ---- Input --------------------------------------------------------------------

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

// ---- Output -------------------------------------------------------------------

struct text_out {
    os_handle h;
    unsigned char* buf;
    size_t cap, len;
    // What is to be written, in order: the spans, then bytes [mark, len) of buf.
    byte_span spans[64];
    int span_count;
    size_t mark;
    // Borrowed bytes shorter than this are copied instead: below it, one
    // more span costs more than the copy (set from the target at open).
    size_t lend_min;
    bool borrowing;
    bool failed;
    bool flush_lines;    // a terminal sees every line as it comes
    bool own_buf;
    // The slack after the buffer takes the overshoot of copies made in whole
    // vectors (see text_block_write).
    unsigned char fallback[4096 + 64];
};

// cap: the buffer's size, as for text_in_open. On no_handle the stream has
// failed from the start.
void text_out_open(text_out* out, os_handle h, size_t cap = stream_buffer_size);
// Writes bytes and then, when newline is set, CR LF. False once a write failed.
bool text_out_put(text_out* out, const void* p, size_t n, bool newline);
// Takes bytes that are already in their output form, without copying them
// unless they are shorter than lend_min; they must stay as they are until
// text_out_return.
bool text_out_lend(text_out* out, const void* p, size_t n);
// Writes out what was lent, so that its memory may change.
bool text_out_return(text_out* out);
// Writes a text whose line feeds become CR LF.
bool text_out_text(text_out* out, const char* s, size_t n);
bool text_out_flush(text_out* out);
// Writes out, syncs when asked, and closes. False when any of it failed.
bool text_out_close(text_out* out, bool sync);

// ---- Blocks of lines ------------------------------------------------------------

// Line editing in place: the line's first bytes (at most the limit given
// with it, line feed excluded); the length must stay the same.
typedef void (*line_editor)(char* line, size_t len);

// Writes the block to the output, its CRs removed and every line feed as
// CR LF, after `edit` has seen the start of each line in it. False once a
// write failed.
bool text_block_write(text_block* b, text_out* out, line_editor edit, size_t edit_limit);
