// The input stream: read a buffer at a time, every CR removed, the first
// Ctrl-Z ending the input. Bytes are otherwise untouched, NUL included.
#pragma once

#include "platform/platform.h"
#include "text/stream_buffer.h"

#include <cstddef>

// waits: the next read would wait for a writer or a user; whatever is to
// be shown by then should go out first. The next call reads all the same.
enum class read_status { piece, waits, end, failed };

struct text_in {
    os_handle h;
    unsigned char* buf;
    size_t cap;
    size_t pos, end;     // unread bytes
    size_t lf_from;      // no line feed in [pos, lf_from)
    bool at_eof;
    bool line_start;
    bool may_wait;       // a pipe or a terminal: a read may wait for its writer
    bool told_wait;      // waits was told, and no piece has come since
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

// Removes every CR from [p, p + n); returns the new length. The line scan
// uses it on lines with a CR that ends nothing.
size_t text_strip_cr(unsigned char* p, size_t n);
