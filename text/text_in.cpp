#include "text/text_in.h"
#include "text/scan_ops.h"

#include <cstring>

namespace {

// The first Ctrl-Z in [p, stop), or null: 256 bytes a step while there are
// that many, then a window at a time, which may read 63 bytes past stop,
// into the slack after the input buffer.
template <class ops>
inline unsigned char* ctrl_z_in(unsigned char* p, unsigned char* stop) {
    while (stop - p >= 4 * static_cast<ptrdiff_t>(z_window) && !ops::any_ctrl_z(p)) p += 4 * z_window;
    for (; p < stop; p += z_window) {
        uint64_t z = ops::ctrl_z(p);
        size_t avail = static_cast<size_t>(stop - p);
        if (avail < z_window) z &= (uint64_t(1) << avail) - 1;
        if (z) return p + lowest_bit(z);
    }
    return nullptr;
}

// The search's entry point for each instruction set. (The macro's
// arguments are a type and attributes, which take no parentheses.)
template <class ops>
unsigned char* find_ctrl_z(unsigned char* p, unsigned char* stop);

// NOLINTBEGIN(bugprone-macro-parentheses)
#define TAGFERRY_CTRL_Z_SEARCH(ops, entry)                                         \
    template <>                                                                    \
    entry unsigned char* find_ctrl_z<ops>(unsigned char* p, unsigned char* stop) { \
        return ctrl_z_in<ops>(p, stop);                                            \
    }
// NOLINTEND(bugprone-macro-parentheses)
TAGFERRY_EACH_SCAN(TAGFERRY_CTRL_Z_SEARCH)
#undef TAGFERRY_CTRL_Z_SEARCH

// Moves the unread bytes to the front and reads more. False when the read failed.
bool fill(text_in* in) {
    if (in->pos > 0) {
        size_t keep = in->end - in->pos;
        std::memmove(in->buf, in->buf + in->pos, keep);
        in->lf_from -= in->pos;
        in->end = keep;
        in->pos = 0;
    }
    long got = os_read(in->h, in->buf + in->end, in->cap - in->end);
    if (got < 0) return false;
    if (got == 0) {
        in->at_eof = true;
        return true;
    }
    unsigned char* fresh = in->buf + in->end;
    const unsigned char* z = with_scan(
        [](auto ops, unsigned char* p, unsigned char* stop) { return find_ctrl_z<decltype(ops)>(p, stop); }, fresh,
        fresh + got);
    if (z) {
        // Nothing from the first Ctrl-Z on is ever delivered, and nothing more is read.
        got = z - fresh;
        in->at_eof = true;
    }
    in->end += static_cast<size_t>(got);
    return true;
}

}  // namespace

size_t text_strip_cr(unsigned char* p, size_t n) {
    unsigned char* cr = static_cast<unsigned char*>(std::memchr(p, CR, n));
    if (!cr) return n;
    unsigned char* out = cr;
    unsigned char* src = cr + 1;
    unsigned char* stop = p + n;
    while (src < stop) {
        unsigned char* next = static_cast<unsigned char*>(std::memchr(src, CR, stop - src));
        size_t run = (next ? next : stop) - src;
        std::memmove(out, src, run);
        out += run;
        src += run + 1;
    }
    return out - p;
}

void text_in_open(text_in* in, os_handle h, size_t cap) {
    in->h = h;
    // The line feeds are looked for 64 bytes at a time; the slack after the
    // buffer lets the last look read past the end. Even the small buffer
    // holds a whole line start.
    in->buf = take_buffer(cap + stream_slack, in->fallback, sizeof in->fallback, &in->cap, &in->own_buf);
    in->cap -= stream_slack;
    std::memset(in->buf + in->cap, 0, stream_slack);
    in->pos = in->end = in->lf_from = 0;
    in->at_eof = false;
    in->line_start = true;
    in->may_wait = os_may_wait(h);
    in->told_wait = false;
    // Fewer, larger reads from the writer; a file is read as it is.
    if (in->may_wait) os_grow_pipe(h, input_pipe_size);
}

read_status text_in_block(text_in* in, text_block* block) {
    for (;;) {
        size_t stop = in->end;
        while (stop > in->lf_from && in->buf[stop - 1] != LF) --stop;
        if (stop > in->lf_from) {
            block->p = in->buf + in->pos;
            block->stop = in->buf + stop;
            block->lines = true;
            block->starts_line = in->line_start;
            in->line_start = true;
            in->told_wait = false;
            in->pos = in->lf_from = stop;
            return read_status::piece;
        }
        in->lf_from = in->end;

        if (!in->at_eof && (in->pos > 0 || in->end < in->cap)) {
            // What came so far is shown before a wait, as a terminal user
            // and a pipe's reader expect; a file never waits.
            if (in->may_wait && !in->told_wait && os_read_would_wait(in->h)) {
                in->told_wait = true;
                return read_status::waits;
            }
            if (!fill(in)) return read_status::failed;
            continue;
        }
        if (in->pos == in->end) return read_status::end;

        // No line feed in sight: the input ended, or the buffer is full.
        size_t len = text_strip_cr(in->buf + in->pos, in->end - in->pos);
        if (!in->at_eof && in->pos + len < in->end) {
            // Only CRs were in the way; make room and keep reading.
            in->end = in->lf_from = in->pos + len;
            continue;
        }
        block->p = in->buf + in->pos;
        block->stop = block->p + len;
        block->lines = false;
        block->starts_line = in->line_start;
        in->line_start = false;
        in->told_wait = false;
        in->pos = in->lf_from = in->end;
        return read_status::piece;
    }
}

void text_in_close(text_in* in) {
    if (in->own_buf) std::free(in->buf);
    in->buf = nullptr;
    if (in->h != os_stdin()) os_close(in->h);
}
