#include "text/text_out.h"

#include <cstdlib>
#include <cstring>

namespace {

// The line feed of a text given to text_out_text.
const char LF = 0x0A;

const int max_spans = static_cast<int>(sizeof(text_out::spans) / sizeof(text_out::spans[0]));

}  // namespace

void text_out_open(text_out* out, os_handle h, size_t cap) {
    out->h = h;
    out->len = out->mark = 0;
    out->span_count = 0;
    out->borrowing = false;
    // An output that is not there has failed before its first byte.
    out->failed = h == no_handle;
    out->flush_lines = !out->failed && os_is_terminal(h);
    out->lend_min = os_span_min(h);
    if (out->lend_min == 0) out->lend_min = 1;
    // A line end always fits; the slack takes the overshoot of vector copies.
    if (cap < line_end_size) cap = line_end_size;
    out->buf = take_buffer(cap + stream_slack, out->fallback, sizeof out->fallback, &out->cap, &out->own_buf);
    out->cap -= stream_slack;
}

// Between calls at most max_spans - 1 spans are taken, so that the buffer's
// own bytes always have a span left.
//
// This and text_out_put, which the line scan calls only when the buffer is
// full, stay out of line: inlined with the OS's writes into the scan's
// loops, they cost those loops registers (a change in the writes cost LF-only
// text up to 8% more instructions a byte). text_out_lend, which ends every
// block, stays inline.
__attribute__((noinline)) bool text_out_flush(text_out* out) {
    if (out->failed) return false;
    if (out->len > out->mark) out->spans[out->span_count++] = {out->buf + out->mark, out->len - out->mark};
    if (out->span_count > 0 && !os_write_spans(out->h, out->spans, out->span_count)) out->failed = true;
    out->len = out->mark = 0;
    out->span_count = 0;
    out->borrowing = false;
    return !out->failed;
}

__attribute__((noinline)) bool text_out_put(text_out* out, const void* p, size_t n, bool newline) {
    if (out->failed) return false;
    size_t need = n + (newline ? line_end_size : 0);
    if (out->cap - out->len < need) {
        if (!text_out_flush(out)) return false;
        if (need > out->cap) {
            // Too big to gather: straight through.
            if (!os_write(out->h, p, n)) {
                out->failed = true;
                return false;
            }
            n = 0;
            need = newline ? line_end_size : 0;
        }
    }
    unsigned char* dst = out->buf + out->len;
    std::memcpy(dst, p, n);
    if (newline) put_line_end(dst + n);
    out->len += need;
    if (out->flush_lines) return text_out_flush(out);
    return true;
}

bool text_out_lend(text_out* out, const void* p, size_t n) {
    if (n < out->lend_min) return text_out_put(out, p, n, false);
    if (out->failed) return false;
    // Room for the buffer's bytes so far and the lent ones.
    if (out->span_count + 2 > max_spans - 1 && !text_out_flush(out)) return false;
    if (out->len > out->mark) {
        out->spans[out->span_count++] = {out->buf + out->mark, out->len - out->mark};
        out->mark = out->len;
    }
    const unsigned char* b = static_cast<const unsigned char*>(p);
    byte_span* last = out->span_count > 0 ? &out->spans[out->span_count - 1] : nullptr;
    if (last && last->p + last->n == b) {
        last->n += n;
    } else {
        out->spans[out->span_count++] = {b, n};
    }
    out->borrowing = true;
    if (out->flush_lines) return text_out_flush(out);
    return true;
}

bool text_out_return(text_out* out) { return !out->borrowing || text_out_flush(out); }

bool text_out_text(text_out* out, const char* s, size_t n) {
    const char* stop = s + n;
    while (s < stop) {
        const char* lf = static_cast<const char*>(std::memchr(s, LF, stop - s));
        const char* run_end = lf ? lf : stop;
        if (!text_out_put(out, s, run_end - s, lf != nullptr)) return false;
        s = lf ? lf + 1 : stop;
    }
    return !out->failed;
}

bool text_out_close(text_out* out, bool sync) {
    bool ok = text_out_flush(out);
    if (ok && sync) ok = os_sync(out->h);
    if (!os_close(out->h)) ok = false;
    if (out->own_buf) std::free(out->buf);
    out->buf = nullptr;
    return ok;
}
