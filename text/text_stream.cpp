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

// 32-bit Windows keeps the stack aligned to 4 bytes only, and the vector
// code keeps vectors on it: each way into that code realigns the stack
// (TAGFERRY_ENTRY). Not -mstackrealign for the whole program: with it, GCC
// inlines nothing into a function built for other instructions.
#if defined(_WIN32) && defined(__i386__)
#define TAGFERRY_ENTRY __attribute__((force_align_arg_pointer))
#else
#define TAGFERRY_ENTRY
#endif

namespace {

const unsigned char CR = 0x0D;
const unsigned char LF = 0x0A;
const unsigned char CTRL_Z = 0x1A;
// Line feeds and CRs are looked for a window at a time, one bit a byte: 64
// bytes, or 32 on a 32-bit target, where a wider mask takes two registers.
#if defined(__i386__)
typedef uint32_t window_bits;
#else
typedef uint64_t window_bits;
#endif
const size_t window_size = 8 * sizeof(window_bits);
// Ctrl-Z is looked for 64 bytes at a time; the slack after both buffers
// takes looks and vector copies that overshoot.
const size_t z_window = 64;
const size_t slack = 64;

struct lines_state;

// Bit i of lf and cr tells whether byte i of the 64 at w is a LF or a CR.
// copy moves n bytes in whole vectors, at least one: it may read and write
// up to 63 bytes past either end, which the slack after both buffers takes.
struct ops_bytes {
    static void get(const unsigned char* w, window_bits* lf, window_bits* cr) {
        window_bits l = 0, c = 0;
        for (unsigned i = 0; i < window_size; ++i) {
            l |= static_cast<window_bits>(w[i] == LF) << i;
            c |= static_cast<window_bits>(w[i] == CR) << i;
        }
        *lf = l;
        *cr = c;
    }
    static void copy(unsigned char* dst, const unsigned char* src, size_t n) { std::memcpy(dst, src, n); }
    // The three ways through a block of lines (see write_lines).
    static void crlf_windows(lines_state* st, line_editor edit, size_t edit_limit);
    static bool lf_windows(lines_state* st, line_editor edit, size_t edit_limit);
    static bool long_window(lines_state* st, line_editor edit, size_t edit_limit, bool* try_short);
    static bool any_ctrl_z(const unsigned char* w) {
        return ctrl_z(w) || ctrl_z(w + 64) || ctrl_z(w + 128) || ctrl_z(w + 192);
    }
    static uint64_t ctrl_z(const unsigned char* w) {
        uint64_t z = 0;
        for (unsigned i = 0; i < 64; ++i) z |= static_cast<uint64_t>(w[i] == CTRL_Z) << i;
        return z;
    }
};

#if defined(TAGFERRY_X86)
struct ops_sse2 {
    // The three ways through a block of lines (see write_lines).
    static void crlf_windows(lines_state* st, line_editor edit, size_t edit_limit);
    static bool lf_windows(lines_state* st, line_editor edit, size_t edit_limit);
    static bool long_window(lines_state* st, line_editor edit, size_t edit_limit, bool* try_short);
    __attribute__((target("sse2"))) static void get(const unsigned char* w, window_bits* lf, window_bits* cr) {
        const __m128i lfs = _mm_set1_epi8(static_cast<char>(LF));
        const __m128i crs = _mm_set1_epi8(static_cast<char>(CR));
        window_bits l = 0, c = 0;
        for (unsigned k = 0; k < window_size / 16; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + size_t{16} * k));
            l |= static_cast<window_bits>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs)))) << (16 * k);
            c |= static_cast<window_bits>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, crs)))) << (16 * k);
        }
        *lf = l;
        *cr = c;
    }
    // Any Ctrl-Z in the 256 bytes at w.
    __attribute__((target("sse2"))) static bool any_ctrl_z(const unsigned char* w) {
        const __m128i zs = _mm_set1_epi8(static_cast<char>(CTRL_Z));
        __m128i any = _mm_setzero_si128();
        for (unsigned k = 0; k < 16; ++k) {
            any = _mm_or_si128(any, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + size_t{16} * k)), zs));
        }
        return _mm_movemask_epi8(any) != 0;
    }
    __attribute__((target("sse2"))) static uint64_t ctrl_z(const unsigned char* w) {
        const __m128i zs = _mm_set1_epi8(static_cast<char>(CTRL_Z));
        uint64_t z = 0;
        for (unsigned k = 0; k < 4; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + size_t{16} * k));
            z |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zs)))) << (16 * k);
        }
        return z;
    }
    __attribute__((target("sse2"))) static void copy(unsigned char* dst, const unsigned char* src, size_t n) {
        size_t i = 0;
        do {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
            i += 16;
        } while (i < n);
    }
};

struct ops_avx2 {
    // The three ways through a block of lines (see write_lines).
    static void crlf_windows(lines_state* st, line_editor edit, size_t edit_limit);
    static bool lf_windows(lines_state* st, line_editor edit, size_t edit_limit);
    static bool long_window(lines_state* st, line_editor edit, size_t edit_limit, bool* try_short);
    __attribute__((target("avx2"))) static void get(const unsigned char* w, window_bits* lf, window_bits* cr) {
        const __m256i lfs = _mm256_set1_epi8(static_cast<char>(LF));
        const __m256i crs = _mm256_set1_epi8(static_cast<char>(CR));
        __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
        window_bits l = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, lfs)));
        window_bits c = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, crs)));
        if (window_size == 64) {
            // 0 where the window is 32 bytes: no shift by the mask's width.
            const unsigned high = window_size == 64 ? 32 : 0;
            __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32));
            l |= static_cast<window_bits>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, lfs))))
                 << high;
            c |= static_cast<window_bits>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, crs))))
                 << high;
        }
        *lf = l;
        *cr = c;
    }
    __attribute__((target("avx2"))) static bool any_ctrl_z(const unsigned char* w) {
        const __m256i zs = _mm256_set1_epi8(static_cast<char>(CTRL_Z));
        __m256i any = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)), zs);
        for (unsigned k = 1; k < 8; ++k) {
            any = _mm256_or_si256(
                any, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + size_t{32} * k)), zs));
        }
        return !_mm256_testz_si256(any, any);
    }
    __attribute__((target("avx2"))) static uint64_t ctrl_z(const unsigned char* w) {
        const __m256i zs = _mm256_set1_epi8(static_cast<char>(CTRL_Z));
        __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
        __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32));
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, zs))) |
               static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, zs)))) << 32;
    }
    __attribute__((target("avx2"))) static void copy(unsigned char* dst, const unsigned char* src, size_t n) {
        size_t i = 0;
        do {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
            i += 32;
        } while (i < n);
    }
};
#endif

// Used on 32-bit targets, where windows are 32 bytes.
[[maybe_unused]] inline unsigned lowest_bit(uint32_t v) {
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctz(v));
#else
    unsigned i = 0;
    while (!(v & 1)) {
        v >>= 1;
        ++i;
    }
    return i;
#endif
}

inline unsigned lowest_bit(uint64_t v) {
#if defined(__GNUC__) && !defined(__i386__)
    return static_cast<unsigned>(__builtin_ctzll(v));
#else
    // By halves: a 64-bit count is a library call on a 32-bit target.
    uint32_t low = static_cast<uint32_t>(v);
    return low ? lowest_bit(low) : 32 + lowest_bit(static_cast<uint32_t>(v >> 32));
#endif
}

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

// The first Ctrl-Z in [p, stop), or null: 256 bytes a step while there are
// that many, then a window at a time, which may read 63 bytes past stop,
// into the slack after the input buffer.
template <class ops>
inline unsigned char* find_ctrl_z(unsigned char* p, unsigned char* stop) {
    while (stop - p >= 4 * static_cast<ptrdiff_t>(z_window) && !ops::any_ctrl_z(p)) p += 4 * z_window;
    for (; p < stop; p += z_window) {
        uint64_t z = ops::ctrl_z(p);
        size_t avail = static_cast<size_t>(stop - p);
        if (avail < z_window) z &= (uint64_t(1) << avail) - 1;
        if (z) return p + lowest_bit(z);
    }
    return nullptr;
}

#if defined(TAGFERRY_X86)
TAGFERRY_ENTRY __attribute__((target("avx2"), flatten)) unsigned char* find_ctrl_z_avx2(unsigned char* p, unsigned char* stop) {
    return find_ctrl_z<ops_avx2>(p, stop);
}

TAGFERRY_ENTRY __attribute__((target("sse2"), flatten)) unsigned char* find_ctrl_z_sse2(unsigned char* p, unsigned char* stop) {
    return find_ctrl_z<ops_sse2>(p, stop);
}
#endif

unsigned char* find_ctrl_z(unsigned char* p, unsigned char* stop) {
    switch (scan_level()) {
#if defined(TAGFERRY_X86)
    case 2:
        return find_ctrl_z_avx2(p, stop);
    case 1:
        return find_ctrl_z_sse2(p, stop);
#endif
    default:
        return find_ctrl_z<ops_bytes>(p, stop);
    }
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
    const unsigned char* z = find_ctrl_z(fresh, fresh + got);
    if (z) {
        // Nothing from the first Ctrl-Z on is ever delivered, and nothing more is read.
        got = z - fresh;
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
    in->buf = take_buffer(cap + slack, in->fallback, sizeof in->fallback, &in->cap, &in->own_buf);
    in->cap -= slack;
    std::memset(in->buf + in->cap, 0, slack);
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

// Adds [p, p + n) and a CR LF to the output buffer, in whole vectors where
// there is room for them.
template <class ops>
inline bool put_line(text_out* out, const unsigned char* p, size_t n) {
    if (out->cap - out->len < n + 2) return text_out_put(out, p, n, true);
    unsigned char* dst = out->buf + out->len;
    ops::copy(dst, p, n);
    dst[n] = CR;
    dst[n + 1] = LF;
    out->len += n + 2;
    return !out->flush_lines || text_out_flush(out);
}

// Hands on [run, p), a run of CR LF lines, lent when long enough, and then
// the line [p, p + text) with its CR LF; the next run begins after lf.
template <class ops>
inline bool hand_on(text_out* out, const unsigned char** run, const unsigned char* p, size_t text,
                    const unsigned char* lf) {
    size_t before = static_cast<size_t>(p - *run);
    if (before >= out->lend_min) {
        if (!text_out_lend(out, *run, before)) return false;
        *run = p;
        before = 0;
    }
    if (!put_line<ops>(out, *run, before + text)) return false;
    *run = lf + 1;
    return true;
}

// Where write_lines is.
struct lines_state {
    unsigned char* p;          // the current line
    const unsigned char* run;  // [run, p): CR LF lines not yet handed on
    unsigned char* window;     // the next window
    unsigned char* stop;       // the block's end
    window_bits cr_carry;         // a CR as the last byte of the window before
    bool line_stray;           // a window that the current line touches has a CR not before a LF
    bool starts;               // the current line is a line's start
    text_out* out;
};

// The window's line feeds, and its CRs as they are (cr) and moved one byte
// on, to the bytes that they precede (cr_before).
template <class ops>
inline void look(const unsigned char* window, const unsigned char* stop, window_bits carry, window_bits* lf, window_bits* cr,
                 window_bits* cr_before) {
    ops::get(window, lf, cr);
    size_t avail = static_cast<size_t>(stop - window);
    if (avail < window_size) {
        window_bits keep = (window_bits(1) << avail) - 1;
        *lf &= keep;
        *cr &= keep;
    }
    *cr_before = (*cr << 1) | carry;
}

// The short way for CR LF text: windows whose CRs are exactly the bytes
// before their line feeds (a CR that ends a window is matched in the next
// one). Their lines are edited in place and join the run. Stops at the first
// other window.
template <class ops>
inline void short_crlf_windows(lines_state* st, line_editor edit, size_t edit_limit) {
    unsigned char* p = st->p;
    unsigned char* window = st->window;
    unsigned char* const stop = st->stop;
    window_bits carry = st->cr_carry;
    while (window < stop) {
        window_bits lf, cr;
        // Whole windows but the last, which the line feeds end.
        if (stop - window >= static_cast<ptrdiff_t>(window_size)) {
            ops::get(window, &lf, &cr);
        } else {
            window_bits cr_before;
            look<ops>(window, stop, carry, &lf, &cr, &cr_before);
        }
        if (((cr << 1) | carry) != lf) break;
        carry = cr >> (window_size - 1);
        while (lf) {
            unsigned char* end = window + lowest_bit(lf);
            lf &= lf - 1;
            size_t text = static_cast<size_t>(end - p) - 1;
            edit(reinterpret_cast<char*>(p), text < edit_limit ? text : edit_limit);
            p = end + 1;
        }
        window += window_size;
    }
    st->p = p;
    st->window = window;
    st->cr_carry = carry;
}

// The short way for LF text: windows without a CR before any of their
// bytes. Each line is copied with a CR added. Stops at the first other
// window; false when a write failed.
template <class ops>
inline bool short_lf_windows(lines_state* st, line_editor edit, size_t edit_limit) {
    unsigned char* p = st->p;
    const unsigned char* run = st->run;
    unsigned char* window = st->window;
    unsigned char* const stop = st->stop;
    text_out* const out = st->out;
    window_bits carry = st->cr_carry;
    bool ok = true;
    for (; window < stop && ok; window += window_size) {
        window_bits lf, cr, cr_before;
        look<ops>(window, stop, carry, &lf, &cr, &cr_before);
        if (cr_before != 0) break;
        carry = cr >> (window_size - 1);
        while (lf) {
            unsigned char* end = window + lowest_bit(lf);
            lf &= lf - 1;
            size_t text = static_cast<size_t>(end - p);
            edit(reinterpret_cast<char*>(p), text < edit_limit ? text : edit_limit);
            if (!hand_on<ops>(out, &run, p, text, end)) {
                ok = false;
                break;
            }
            p = end + 1;
        }
    }
    st->p = p;
    st->run = run;
    st->window = window;
    st->cr_carry = carry;
    return ok;
}

// One window the long way, line by line: it has both kinds of line end, a
// CR elsewhere, or goes to a terminal. try_short: the next window may suit a
// short way, as this one would have. False when a write failed.
template <class ops>
inline bool long_window(lines_state* st, line_editor edit, size_t edit_limit, bool* try_short) {
    unsigned char* const window = st->window;
    window_bits lf, cr, cr_before;
    look<ops>(window, st->stop, st->cr_carry, &lf, &cr, &cr_before);
    st->cr_carry = cr >> (window_size - 1);
    st->window = window + window_size;
    text_out* const out = st->out;
    const bool window_stray = (cr_before & ~lf) != 0;
    bool stray = st->line_stray || window_stray;
    bool pure = cr_before == lf || cr_before == 0;
    unsigned char* p = st->p;
    if (!stray && st->starts && !out->flush_lines) {
        // Both kinds of line end, no other CR: only the LFs alone need a
        // copy, mostly straight into the buffer, as the lines are short.
        const window_bits alone = lf & ~cr_before;
        const unsigned char* run = st->run;
        const size_t lend_min = out->lend_min;
        unsigned char* o = out->buf + out->len;
        unsigned char* const o_end = out->buf + out->cap;
        while (lf) {
            const window_bits bit = lf & (0 - lf);
            unsigned char* end = window + lowest_bit(lf);
            lf ^= bit;
            size_t text = static_cast<size_t>(end - p) - ((alone & bit) ? 0 : 1);
            edit(reinterpret_cast<char*>(p), text < edit_limit ? text : edit_limit);
            if (alone & bit) {
                size_t n = static_cast<size_t>(end - run);
                if (n < lend_min && static_cast<size_t>(o_end - o) >= n + 2) {
                    ops::copy(o, run, n);
                    o[n] = CR;
                    o[n + 1] = LF;
                    o += n + 2;
                    run = end + 1;
                } else {
                    out->len = static_cast<size_t>(o - out->buf);
                    if (!hand_on<ops>(out, &run, p, text, end)) return false;
                    o = out->buf + out->len;
                }
            }
            p = end + 1;
        }
        out->len = static_cast<size_t>(o - out->buf);
        st->run = run;
        lf = 0;
    }
    while (lf) {
        unsigned char* end = window + lowest_bit(lf);
        lf &= lf - 1;
        size_t len = static_cast<size_t>(end - p);
        bool crlf = len > 0 && end[-1] == CR;
        if (stray && crlf && std::memchr(p, CR, len - 1)) crlf = false;
        // The line as it is written, CRs removed.
        size_t text = crlf ? len - 1 : stray ? text_strip_cr(p, len) : len;
        if (st->starts) edit(reinterpret_cast<char*>(p), text < edit_limit ? text : edit_limit);
        st->starts = true;
        if ((!crlf || out->flush_lines) && !hand_on<ops>(out, &st->run, p, text, end)) return false;
        p = end + 1;
        stray = window_stray;
    }
    st->p = p;
    st->line_stray = stray;
    *try_short = pure && !stray && st->starts && !out->flush_lines;
    return true;
}

// A block of whole lines. CR LF lines with no other CR are already their
// own output form, even once edited in place: a long run of them is lent to
// the output as it stands; a short one is copied together with the line
// after it, whose CR LF is added in the same copy. Each way is a function
// of its own, so that the short ones keep their registers.
template <class ops>
inline bool write_lines(text_block* b, text_out* out, line_editor edit, size_t edit_limit) {
    lines_state st = {b->p, b->p, b->p, b->stop, 0, false, b->starts_line, out};
    bool try_short = st.starts && !out->flush_lines;
    while (st.window < st.stop) {
        if (try_short) {
            unsigned char* from = st.window;
            ops::crlf_windows(&st, edit, edit_limit);
            if (!ops::lf_windows(&st, edit, edit_limit)) return false;
            if (st.window != from) continue;
        }
        if (!ops::long_window(&st, edit, edit_limit, &try_short)) return false;
    }
    b->p = st.p;
    return st.p == st.run || text_out_lend(out, st.run, static_cast<size_t>(st.p - st.run));
}

// The ways for each line scan, each compiled for its instructions.
__attribute__((noinline)) void ops_bytes::crlf_windows(lines_state* st, line_editor edit, size_t edit_limit) {
    short_crlf_windows<ops_bytes>(st, edit, edit_limit);
}
__attribute__((noinline)) bool ops_bytes::lf_windows(lines_state* st, line_editor edit, size_t edit_limit) {
    return short_lf_windows<ops_bytes>(st, edit, edit_limit);
}
__attribute__((noinline)) bool ops_bytes::long_window(lines_state* st, line_editor edit, size_t edit_limit,
                                                      bool* try_short) {
    return ::long_window<ops_bytes>(st, edit, edit_limit, try_short);
}

#if defined(TAGFERRY_X86)
TAGFERRY_ENTRY __attribute__((target("sse2"), noinline, flatten)) void ops_sse2::crlf_windows(lines_state* st, line_editor edit,
                                                                               size_t edit_limit) {
    short_crlf_windows<ops_sse2>(st, edit, edit_limit);
}
TAGFERRY_ENTRY __attribute__((target("sse2"), noinline, flatten)) bool ops_sse2::lf_windows(lines_state* st, line_editor edit,
                                                                             size_t edit_limit) {
    return short_lf_windows<ops_sse2>(st, edit, edit_limit);
}
TAGFERRY_ENTRY __attribute__((target("sse2"), noinline, flatten)) bool ops_sse2::long_window(lines_state* st, line_editor edit,
                                                                              size_t edit_limit, bool* try_short) {
    return ::long_window<ops_sse2>(st, edit, edit_limit, try_short);
}

TAGFERRY_ENTRY __attribute__((target("avx2"), noinline, flatten)) void ops_avx2::crlf_windows(lines_state* st, line_editor edit,
                                                                               size_t edit_limit) {
    short_crlf_windows<ops_avx2>(st, edit, edit_limit);
}
TAGFERRY_ENTRY __attribute__((target("avx2"), noinline, flatten)) bool ops_avx2::lf_windows(lines_state* st, line_editor edit,
                                                                             size_t edit_limit) {
    return short_lf_windows<ops_avx2>(st, edit, edit_limit);
}
TAGFERRY_ENTRY __attribute__((target("avx2"), noinline, flatten)) bool ops_avx2::long_window(lines_state* st, line_editor edit,
                                                                              size_t edit_limit, bool* try_short) {
    return ::long_window<ops_avx2>(st, edit, edit_limit, try_short);
}

TAGFERRY_ENTRY __attribute__((target("avx2"), flatten)) bool write_lines_avx2(text_block* b, text_out* out, line_editor edit,
                                                               size_t edit_limit) {
    return write_lines<ops_avx2>(b, out, edit, edit_limit);
}

TAGFERRY_ENTRY __attribute__((target("sse2"), flatten)) bool write_lines_sse2(text_block* b, text_out* out, line_editor edit,
                                                               size_t edit_limit) {
    return write_lines<ops_sse2>(b, out, edit, edit_limit);
}
#endif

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
        ok = write_lines<ops_bytes>(b, out, edit, edit_limit);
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
    out->len = out->mark = 0;
    out->span_count = 0;
    out->borrowing = false;
    // An output that is not there has failed before its first byte.
    out->failed = h == no_handle;
    out->flush_lines = !out->failed && os_is_terminal(h);
    out->lend_min = os_span_min(h);
    if (out->lend_min == 0) out->lend_min = 1;
    // A line end always fits; the slack takes the overshoot of vector copies.
    if (cap < 2) cap = 2;
    out->buf = take_buffer(cap + slack, out->fallback, sizeof out->fallback, &out->cap, &out->own_buf);
    out->cap -= slack;
}

namespace {

const int max_spans = static_cast<int>(sizeof(text_out::spans) / sizeof(text_out::spans[0]));

}  // namespace

// Between calls at most max_spans - 1 spans are taken, so that the buffer's
// own bytes always have a span left.
bool text_out_flush(text_out* out) {
    if (out->failed) return false;
    if (out->len > out->mark) out->spans[out->span_count++] = {out->buf + out->mark, out->len - out->mark};
    if (out->span_count > 0 && !os_write_spans(out->h, out->spans, out->span_count)) out->failed = true;
    out->len = out->mark = 0;
    out->span_count = 0;
    out->borrowing = false;
    return !out->failed;
}

bool text_out_put(text_out* out, const void* p, size_t n, bool newline) {
    if (out->failed) return false;
    size_t need = n + (newline ? 2 : 0);
    if (out->cap - out->len < need) {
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
