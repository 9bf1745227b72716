// The output stream: bytes gathered in a buffer or lent from elsewhere,
// written in as few calls as the target likes, every line ended with
// line_end. Nothing here knows a file name.
#pragma once

#include "platform/platform.h"
#include "text/stream_buffer.h"

#include <cstddef>
#include <cstring>

// The one line end written for each line feed of the input. A new line end
// is an edit here alone: the line scan lends the input's CR LF lines as they
// stand only while this is CR LF.
constexpr unsigned char line_end[] = {0x0D, 0x0A};
constexpr size_t line_end_size = sizeof line_end;

inline void put_line_end(unsigned char* dst) { std::memcpy(dst, line_end, line_end_size); }

// Every field is owned by text_out: the other rooms and the line scan use
// the calls below and the inline ones after them, never a field.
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
    // vectors (see the line scan).
    unsigned char fallback[4096 + 64];
};

// cap: the buffer's size, stream_buffer_size but for tests. On no_handle
// the stream has failed from the start.
void text_out_open(text_out* out, os_handle h, size_t cap = stream_buffer_size);
// Writes bytes and then, when newline is set, the line end. False once a
// write failed.
bool text_out_put(text_out* out, const void* p, size_t n, bool newline);
// Takes bytes that are already in their output form, without copying them
// unless they are shorter than lend_min; they must stay as they are until
// text_out_return.
bool text_out_lend(text_out* out, const void* p, size_t n);
// Writes out what was lent, so that its memory may change.
bool text_out_return(text_out* out);
// Writes a text whose line feeds become line ends.
bool text_out_text(text_out* out, const char* s, size_t n);
bool text_out_flush(text_out* out);
// Writes out, syncs when asked, and closes. False when any of it failed.
bool text_out_close(text_out* out, bool sync);

// Writing straight into the buffer: text_out_reserve gives where the next
// byte goes and sets *end to the end of the room (vector copies may run up
// to stream_slack bytes past it); text_out_commit takes the bytes written up
// to `to`, which lies within that room. False once a write failed.
inline unsigned char* text_out_reserve(text_out* out, unsigned char** end) {
    *end = out->buf + out->cap;
    return out->buf + out->len;
}
inline bool text_out_commit(text_out* out, unsigned char* to) {
    out->len = static_cast<size_t>(to - out->buf);
    return !out->flush_lines || text_out_flush(out);
}
// Lent spans shorter than this are copied instead (text_out_lend).
inline size_t text_out_lend_min(const text_out* out) { return out->lend_min; }
// A terminal: every line is written as it comes.
inline bool text_out_flushes_lines(const text_out* out) { return out->flush_lines; }
