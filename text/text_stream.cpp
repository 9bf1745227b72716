#include "text/text_stream.h"
#include "text/scan_limit.h"

#include <cstdlib>
#include <cstring>

// On x86 the line feeds are found with SSE2 or AVX2, whichever the CPU has;
// elsewhere (and on a CPU with neither) byte by byte. TAGFERRY_SCAN caps
// the choice (0 bytes, 1 SSE2, 2 AVX2), so that the tests can run each.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TAGFERRY_X86 1
#include <immintrin.h>
#endif
#ifndef TAGFERRY_SCAN
#define TAGFERRY_SCAN 2
#endif

namespace {

const unsigned char CR = 0x0D;
const unsigned char LF = 0x0A;
const unsigned char CTRL_Z = 0x1A;
const size_t window_size = 64;

// Bit i of lf and cr tells whether byte i of the 64 at w is a LF or a CR.
struct masks_bytes {
    static void get(const unsigned char* w, uint64_t* lf, uint64_t* cr) {
        uint64_t l = 0, c = 0;
        for (unsigned i = 0; i < 64; ++i) {
            l |= static_cast<uint64_t>(w[i] == LF) << i;
            c |= static_cast<uint64_t>(w[i] == CR) << i;
        }
        *lf = l;
        *cr = c;
    }
};

#if defined(TAGFERRY_X86)
struct masks_sse2 {
    __attribute__((target("sse2"))) static void get(const unsigned char* w, uint64_t* lf, uint64_t* cr) {
        const __m128i lfs = _mm_set1_epi8(static_cast<char>(LF));
        const __m128i crs = _mm_set1_epi8(static_cast<char>(CR));
        uint64_t l = 0, c = 0;
        for (unsigned k = 0; k < 4; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + size_t{16} * k));
            l |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs)))) << (16 * k);
            c |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, crs)))) << (16 * k);
        }
        *lf = l;
        *cr = c;
    }
};

struct masks_avx2 {
    __attribute__((target("avx2"))) static void get(const unsigned char* w, uint64_t* lf, uint64_t* cr) {
        const __m256i lfs = _mm256_set1_epi8(static_cast<char>(LF));
        const __m256i crs = _mm256_set1_epi8(static_cast<char>(CR));
        __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
        __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32));
        *lf = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, lfs))) |
              static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, lfs)))) << 32;
        *cr = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, crs))) |
              static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, crs)))) << 32;
    }
};
#endif

inline unsigned lowest_bit(uint64_t v) {
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(v));
#else
    unsigned i = 0;
    while (!(v & 1)) {
        v >>= 1;
        ++i;
    }
    return i;
#endif
}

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
    const void* z = std::memchr(fresh, CTRL_Z, static_cast<size_t>(got));
    if (z) {
        // Nothing from the first Ctrl-Z on is ever delivered, and nothing more is read.
        got = static_cast<const unsigned char*>(z) - fresh;
        in->at_eof = true;
    }
    in->end += static_cast<size_t>(got);
    return true;
}

// The stream's own buffer of `want` bytes, or, without the memory for it,
// the small one inside the stream: slower, but still correct.
unsigned char* take_buffer(size_t want, unsigned char* fallback, size_t fallback_size, size_t* cap, bool* own) {
    unsigned char* buf = static_cast<unsigned char*>(std::malloc(want));
    *own = buf != nullptr;
    *cap = buf ? want : fallback_size;
    return buf ? buf : fallback;
}

// Removes every CR from [p, p + n); returns the new length.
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

}  // namespace

void text_in_open(text_in* in, os_handle h, size_t cap) {
    in->h = h;
    // The line feeds are looked for 64 bytes at a time; the slack after the
    // buffer lets the last look read past the end. Even the small buffer
    // holds a whole line start.
    in->buf = take_buffer(cap + window_size, in->fallback, sizeof in->fallback, &in->cap, &in->own_buf);
    in->cap -= window_size;
    std::memset(in->buf + in->cap, 0, window_size);
    in->pos = in->end = in->lf_from = 0;
    in->at_eof = false;
    in->line_start = true;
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
            in->pos = in->lf_from = stop;
            return read_status::piece;
        }
        in->lf_from = in->end;

        if (!in->at_eof && (in->pos > 0 || in->end < in->cap)) {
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
        in->pos = in->lf_from = in->end;
        return read_status::piece;
    }
}

namespace {

// A block of whole lines. Runs of CR LF lines with no other CR are already
// their own output form, even once edited in place: they are lent to the
// output as they stand, and only the other lines are copied.
template <class masks>
inline bool write_lines(text_block* b, text_out* out, line_editor edit, size_t edit_limit) {
    unsigned char* p = b->p;
    unsigned char* const stop = b->stop;
    unsigned char* window = p;
    uint64_t lf_bits = 0;
    bool window_clean = true;
    bool clean = true;       // for every window that the current line touches
    unsigned carry = 0;      // a CR as the last byte of the window before
    bool starts = b->starts_line;
    const unsigned char* run = p;  // [run, p) is lent as it stands
    while (p < stop) {
        while (lf_bits == 0) {
            uint64_t lf, cr;
            masks::get(window, &lf, &cr);
            size_t avail = static_cast<size_t>(stop - window);
            if (avail < window_size) {
                uint64_t keep = (uint64_t(1) << avail) - 1;
                lf &= keep;
                cr &= keep;
            }
            // Clean: the CRs are exactly the bytes before the line feeds.
            window_clean = ((cr << 1) | carry) == lf;
            carry = static_cast<unsigned>(cr >> 63);
            clean = clean && window_clean;
            lf_bits = lf;
            window += window_size;
        }
        unsigned char* lf = window - window_size + lowest_bit(lf_bits);
        lf_bits &= lf_bits - 1;
        size_t len = static_cast<size_t>(lf - p);
        bool verbatim = clean || (len > 0 && lf[-1] == CR && !std::memchr(p, CR, len - 1));
        len = verbatim ? len - 1 : text_strip_cr(p, len);
        if (starts) edit(reinterpret_cast<char*>(p), len < edit_limit ? len : edit_limit);
        if (!verbatim) {
            if (p > run && !text_out_lend(out, run, static_cast<size_t>(p - run))) return false;
            if (!text_out_put(out, p, len, true)) return false;
            run = lf + 1;
        }
        starts = true;
        p = lf + 1;
        // The next line begins in this window, or in the next one, which
        // will be looked at in its turn.
        clean = window_clean;
    }
    b->p = p;
    return p == run || text_out_lend(out, run, static_cast<size_t>(p - run));
}

#if defined(TAGFERRY_X86)
__attribute__((target("avx2"), flatten)) bool write_lines_avx2(text_block* b, text_out* out, line_editor edit,
                                                               size_t edit_limit) {
    return write_lines<masks_avx2>(b, out, edit, edit_limit);
}

__attribute__((target("sse2"), flatten)) bool write_lines_sse2(text_block* b, text_out* out, line_editor edit,
                                                               size_t edit_limit) {
    return write_lines<masks_sse2>(b, out, edit, edit_limit);
}
#endif

int g_scan_limit = TAGFERRY_SCAN;

// 2 with AVX2, 1 with SSE2, 0 with neither.
int scan_level() {
#if defined(TAGFERRY_X86)
    static const int level = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") ? 2
                                                     : __builtin_cpu_supports("sse2") ? 1
                                                                                      : 0);
    return level < g_scan_limit ? level : g_scan_limit;
#else
    return 0;
#endif
}

}  // namespace

bool text_block_write(text_block* b, text_out* out, line_editor edit, size_t edit_limit) {
    if (!b->lines) {
        size_t len = static_cast<size_t>(b->stop - b->p);
        if (b->starts_line) edit(reinterpret_cast<char*>(b->p), len < edit_limit ? len : edit_limit);
        b->p = b->stop;
        return text_out_put(out, b->stop - len, len, false);
    }
    bool ok;
    switch (scan_level()) {
#if defined(TAGFERRY_X86)
    case 2:
        ok = write_lines_avx2(b, out, edit, edit_limit);
        break;
    case 1:
        ok = write_lines_sse2(b, out, edit, edit_limit);
        break;
#endif
    default:
        ok = write_lines<masks_bytes>(b, out, edit, edit_limit);
        break;
    }
    // The next block reuses the input buffer.
    return text_out_return(out) && ok;
}

void text_scan_limit(int level) {
    g_scan_limit = level < TAGFERRY_SCAN ? level : TAGFERRY_SCAN;
}

void text_in_close(text_in* in) {
    if (in->own_buf) std::free(in->buf);
    in->buf = nullptr;
    if (in->h != os_stdin()) os_close(in->h);
}

void text_out_open(text_out* out, os_handle h, size_t cap) {
    out->h = h;
    out->len = 0;
    out->span_count = 0;
    out->borrowing = false;
    // An output that is not there has failed before its first byte.
    out->failed = h == no_handle;
    out->flush_lines = !out->failed && os_is_terminal(h);
    // A line end always fits.
    out->buf = take_buffer(cap < 2 ? 2 : cap, out->fallback, sizeof out->fallback, &out->cap, &out->own_buf);
}

bool text_out_flush(text_out* out) {
    if (out->failed) return false;
    if (out->span_count > 0 && !os_write_spans(out->h, out->spans, out->span_count)) out->failed = true;
    out->len = 0;
    out->span_count = 0;
    out->borrowing = false;
    return !out->failed;
}

namespace {

const int max_spans = static_cast<int>(sizeof(text_out::spans) / sizeof(text_out::spans[0]));

bool add_span(text_out* out, const unsigned char* p, size_t n) {
    if (n == 0) return true;
    if (out->span_count > 0) {
        byte_span& last = out->spans[out->span_count - 1];
        if (last.p + last.n == p) {
            last.n += n;
            return true;
        }
    }
    if (out->span_count == max_spans && !text_out_flush(out)) return false;
    out->spans[out->span_count++] = {p, n};
    return true;
}

}  // namespace

bool text_out_put(text_out* out, const void* p, size_t n, bool newline) {
    if (out->failed) return false;
    size_t need = n + (newline ? 2 : 0);
    // Room for the bytes and for their span, so that nothing is written out
    // between the copy and its span.
    if (out->cap - out->len < need || out->span_count == max_spans) {
        if (!text_out_flush(out)) return false;
        if (need > out->cap) {
            // Too big to gather: straight through.
            if (!os_write(out->h, p, n)) {
                out->failed = true;
                return false;
            }
            n = 0;
            need = newline ? 2 : 0;
        }
    }
    unsigned char* dst = out->buf + out->len;
    std::memcpy(dst, p, n);
    if (newline) {
        dst[n] = CR;
        dst[n + 1] = LF;
    }
    out->len += need;
    if (!add_span(out, dst, need)) return false;
    if (out->flush_lines) return text_out_flush(out);
    return true;
}

bool text_out_lend(text_out* out, const void* p, size_t n) {
    if (out->failed) return false;
    if (!add_span(out, static_cast<const unsigned char*>(p), n)) return false;
    out->borrowing = true;  // after add_span, which may write out and clear it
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
