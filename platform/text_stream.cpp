/*
 * Reads text as pieces without their line ends and gathers output into larger writes, over the os_
 * calls. On input, text_in_next looks for LF in one buffer, drops CR bytes in place and refills
 * when no LF is in hand; a piece points into that buffer, so it holds only until the next call on
 * the stream. On output, text_out_put gathers, text_out_flush writes, and one failed write makes
 * later puts and flushes fail. Open outputs are also listed in a table, through which exit_process
 * flushes or discards them.
 */
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

namespace {

const unsigned char CR = 0x0D;
const unsigned char LF = 0x0A;
const unsigned char CTRL_Z = 0x1A;

// Removes every CR from [p, p + n); returns the new length.
size_t strip_cr(unsigned char* p, size_t n) {
    unsigned char* cr = static_cast<unsigned char*>(std::memchr(p, CR, n));
    if (!cr) return n;
    unsigned char* out = cr;
    unsigned char* src = cr + 1;
    unsigned char* stop = p + n;
    // Each run between CRs moves down once, by memmove because the ranges may overlap. For "a CR b
    // CR c" the 5 bytes become "abc" and the result is 3.
    while (src < stop) {
        unsigned char* next = static_cast<unsigned char*>(std::memchr(src, CR, stop - src));
        size_t run = (next ? next : stop) - src;
        std::memmove(out, src, run);
        out += run;
        src += run + 1;
    }
    return out - p;
}

// Position of the first CR at or after in->pos, or in->end when none.
size_t next_cr(text_in* in) {
    // cr < cr_known marks a CR already found and not yet passed. When they are equal, no unread CR
    // lies below cr_known and only the bytes from there on are searched.
    if (in->cr < in->cr_known) return in->cr;
    if (in->cr_known < in->end) {
        const void* hit = std::memchr(in->buf + in->cr_known, CR, in->end - in->cr_known);
        in->cr = hit ? static_cast<const unsigned char*>(hit) - in->buf : in->end;
        in->cr_known = hit ? in->cr + 1 : in->end;
        if (hit) return in->cr;
    }
    return in->end;
}

// Everything at and before `upto` is CR-free or consumed.
void cr_searched_to(text_in* in, size_t upto) {
    in->cr = upto;
    in->cr_known = upto;
}

// Moves the unread bytes to the front and reads more. False when the read failed.
bool fill(text_in* in) {
    // lf_from, cr and cr_known are never below pos here, so the unsigned subtractions cannot wrap.
    if (in->pos > 0) {
        size_t keep = in->end - in->pos;
        std::memmove(in->buf, in->buf + in->pos, keep);
        in->lf_from -= in->pos;
        in->cr -= in->pos;
        in->cr_known -= in->pos;
        in->end = keep;
        in->pos = 0;
    }
    // The caller makes sure there is room by now: a request for 0 bytes would return 0 and pass
    // for the end of the input.
    long got = os_read(in->h, in->buf + in->end, in->cap - in->end);
    if (got < 0) return false;
    if (got == 0) {
        in->at_eof = true;
        return true;
    }
    unsigned char* fresh = in->buf + in->end;
    const void* z = std::memchr(fresh, CTRL_Z, static_cast<size_t>(got));
    if (z) {
        // Nothing from the first Ctrl-Z on is ever delivered, and nothing more is read.
        got = static_cast<const unsigned char*>(z) - fresh;
        in->at_eof = true;
    }
    in->end += static_cast<size_t>(got);
    return true;
}

// Outputs that exit_process still has to settle; a null slot is free.
text_out* g_open[4];

void register_out(text_out* out) {
    for (text_out*& slot : g_open) {
        if (!slot) {
            slot = out;
            return;
        }
    }
}

void unregister_out(text_out* out) {
    for (text_out*& slot : g_open) {
        if (slot == out) slot = nullptr;
    }
}

}  // namespace

void text_in_open(text_in* in, os_handle h) {
    in->h = h;
    in->buf = static_cast<unsigned char*>(std::malloc(stream_buffer_size));
    // Tells text_in_close whether buf came from malloc; the fallback is part of the struct and
    // must not be freed.
    in->own_buf = in->buf != nullptr;
    in->cap = stream_buffer_size;
    if (!in->buf) {
        // Slower, but still correct: a piece that starts a line fits.
        in->buf = in->fallback;
        in->cap = sizeof in->fallback;
    }
    in->pos = in->end = in->lf_from = in->cr = in->cr_known = 0;
    in->at_eof = false;
    in->line_start = true;
}

read_status text_in_next(text_in* in, text_piece* piece) {
    for (;;) {
        // lf_from lies past the bytes already searched, so a line that takes several reads is not
        // scanned again from its start.
        const void* hit = std::memchr(in->buf + in->lf_from, LF, in->end - in->lf_from);
        if (hit) {
            size_t lf = static_cast<const unsigned char*>(hit) - in->buf;
            size_t cr = next_cr(in);
            size_t len = lf - in->pos;
            if (cr < lf) {
                // For "ab CR LF" at pos 0, lf is 3 and cr is 2, so len drops from 3 to 2 and no
                // byte moves.
                if (cr + 1 == lf) {
                    --len;  // the usual CR LF
                } else {
                    len = strip_cr(in->buf + in->pos, len);
                }
                cr_searched_to(in, lf + 1);
            }
            piece->data = in->buf + in->pos;
            piece->len = len;
            piece->newline = true;
            piece->starts_line = in->line_start;
            in->line_start = true;
            in->pos = in->lf_from = lf + 1;
            return read_status::piece;
        }
        in->lf_from = in->end;

        // Room comes from consumed bytes at the front or free space at the back. Failing both, the
        // unfinished line is handed out in parts.
        if (!in->at_eof && (in->pos > 0 || in->end < in->cap)) {
            if (!fill(in)) return read_status::failed;
            continue;
        }
        if (in->pos == in->end) return read_status::end;

        // No line feed in sight: the input ended, or the buffer is full.
        size_t len = strip_cr(in->buf + in->pos, in->end - in->pos);
        if (!in->at_eof && in->pos + len < in->end) {
            // Only CRs were in the way; make room and keep reading.
            in->end = in->lf_from = in->pos + len;
            cr_searched_to(in, in->end);
            continue;
        }
        // At the end of the input, a rest made up of CRs alone still gives one piece of length 0.
        piece->data = in->buf + in->pos;
        piece->len = len;
        piece->newline = false;
        piece->starts_line = in->line_start;
        // A line longer than the buffer comes as several pieces: the first has starts_line set,
        // the last has newline set if an LF ended it.
        in->line_start = false;
        in->pos = in->lf_from = in->end;
        cr_searched_to(in, in->end);
        return read_status::piece;
    }
}

void text_in_close(text_in* in) {
    if (in->own_buf) std::free(in->buf);
    in->buf = nullptr;
    if (in->h != os_stdin()) os_close(in->h);
}

void text_out_open(text_out* out, os_handle h, const char* name, bool discard_on_fail) {
    out->h = h;
    // Only the pointer is kept, so the name must outlive the stream when discard_on_fail is set.
    out->name = name;
    out->discard_on_fail = discard_on_fail;
    out->len = 0;
    out->failed = false;
    out->flush_lines = os_is_terminal(h);
    out->buf = static_cast<unsigned char*>(std::malloc(stream_buffer_size));
    out->own_buf = out->buf != nullptr;
    out->cap = stream_buffer_size;
    if (!out->buf) {
        out->buf = out->fallback;
        out->cap = sizeof out->fallback;
    }
    register_out(out);
}

bool text_out_flush(text_out* out) {
    if (out->failed) return false;
    if (out->len > 0 && !os_write(out->h, out->buf, out->len)) out->failed = true;
    // The bytes are dropped after a failed write too; they are not tried again.
    out->len = 0;
    return !out->failed;
}

bool text_out_put(text_out* out, const void* p, size_t n, bool newline) {
    if (out->failed) return false;
    size_t need = n + (newline ? 2 : 0);
    if (out->cap - out->len < need) {
        if (!text_out_flush(out)) return false;
        // The 2 keeps room for CR LF. With a cap of 100, 99 bytes and a newline need 101, so the
        // text is written directly and the line end starts the empty buffer.
        if (n >= out->cap - 2) {
            // Too big to gather: straight through.
            if (!os_write(out->h, p, n)) {
                out->failed = true;
                return false;
            }
            n = 0;
        }
    }
    unsigned char* dst = out->buf + out->len;
    std::memcpy(dst, p, n);
    dst += n;
    if (newline) {
        dst[0] = CR;
        dst[1] = LF;
        dst += 2;
    }
    out->len = dst - out->buf;
    if (out->flush_lines) return text_out_flush(out);
    return true;
}

bool text_out_text(text_out* out, const char* s, size_t n) {
    const char* stop = s + n;
    while (s < stop) {
        const char* lf = static_cast<const char*>(std::memchr(s, LF, stop - s));
        const char* run_end = lf ? lf : stop;
        // "a LF b" becomes two puts: "a" with a line end, then "b" without one.
        if (!text_out_put(out, s, run_end - s, lf != nullptr)) return false;
        s = lf ? lf + 1 : stop;
    }
    return !out->failed;
}

bool text_out_close(text_out* out, bool sync) {
    bool ok = text_out_flush(out);
    // Syncing makes sense only once the gathered bytes are written; the handle is closed and the
    // buffer freed whatever failed before.
    if (ok && sync) ok = os_sync(out->h);
    if (!os_close(out->h)) ok = false;
    // A slot left behind would have exit_process use a closed stream.
    unregister_out(out);
    if (out->own_buf) std::free(out->buf);
    out->buf = nullptr;
    return ok;
}

text_out* std_out() {
    static text_out out;
    static bool opened = false;
    if (!opened) {
        opened = true;
        text_out_open(&out, os_stdout(), nullptr, false);
    }
    return &out;
}

void exit_process(int status) {
    for (text_out*& slot : g_open) {
        text_out* out = slot;
        if (!out) continue;
        slot = nullptr;
        if (status != 0 && out->discard_on_fail) {
            // A temporary file of a failed run is never left behind.
            os_close(out->h);
            file_remove(out->name);
        } else {
            text_out_flush(out);
        }
    }
    os_exit(status);
}
