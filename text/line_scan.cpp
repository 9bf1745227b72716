#include "text/line_scan.h"
#include "text/scan_ops.h"

#include <cstring>

namespace {

// The input's CR LF lines with no other CR are their own output form while
// the line end is CR LF: they stay where they are, and are lent or copied as
// they stand. With any other line end every line is copied with it.
constexpr bool crlf_as_is = line_end_size == 2 && line_end[0] == CR && line_end[1] == LF;

// Hands the line's first bytes to the editor when the line begins with a
// head byte: no other line can change. (An empty line's first byte is its
// LF or a CR, never a head byte.)
inline void edit_line(line_editor edit, size_t limit, unsigned char head_a, unsigned char head_b, unsigned char* p,
                      size_t text) {
    if (*p == head_a || *p == head_b) edit(reinterpret_cast<char*>(p), text < limit ? text : limit);
}

// Adds [p, p + n) and the line end to the output buffer, in whole vectors
// where there is room for them.
template <class ops>
inline bool put_line(text_out* out, const unsigned char* p, size_t n) {
    unsigned char* end;
    unsigned char* dst = text_out_reserve(out, &end);
    if (static_cast<size_t>(end - dst) < n + line_end_size) return text_out_put(out, p, n, true);
    ops::copy(dst, p, n);
    put_line_end(dst + n);
    return text_out_commit(out, dst + n + line_end_size);
}

// Hands on [run, p), a run of CR LF lines, lent when long enough, and then
// the line [p, p + text) with its line end; the next run begins after lf.
template <class ops>
inline bool hand_on(text_out* out, const unsigned char** run, const unsigned char* p, size_t text,
                    const unsigned char* lf) {
    size_t before = static_cast<size_t>(p - *run);
    if (before >= text_out_lend_min(out)) {
        if (!text_out_lend(out, *run, before)) return false;
        *run = p;
        before = 0;
    }
    if (!put_line<ops>(out, *run, before + text)) return false;
    *run = lf + 1;
    return true;
}

// Copies the lines that end in a LF alone straight into the output buffer:
// the run of CR LF lines before each, the line, and the line end; hand_on
// takes a run long enough to lend, or a line when the buffer is full.
template <class ops>
struct line_copier {
    text_out* out;
    size_t lend_min;
    unsigned char* o;
    unsigned char* o_end;

    explicit line_copier(text_out* to) : out(to), lend_min(text_out_lend_min(to)) { o = text_out_reserve(out, &o_end); }
    // The line [p, end), with the run before it; false when a write failed.
    bool copy(const unsigned char** run, const unsigned char* p, const unsigned char* end) {
        size_t n = static_cast<size_t>(end - *run);
        if (n < lend_min && static_cast<size_t>(o_end - o) >= n + line_end_size) {
            ops::copy(o, *run, n);
            put_line_end(o + n);
            o += n + line_end_size;
            *run = end + 1;
            return true;
        }
        bool ok = text_out_commit(out, o) && hand_on<ops>(out, run, p, static_cast<size_t>(end - p), end);
        o = text_out_reserve(out, &o_end);
        return ok;
    }
    // The run [run, p) as it stands, without a line end.
    bool run(const unsigned char* run, const unsigned char* p) {
        size_t n = static_cast<size_t>(p - run);
        if (n < lend_min && static_cast<size_t>(o_end - o) >= n) {
            ops::copy(o, run, n);
            o += n;
            return true;
        }
        bool ok = text_out_commit(out, o) && text_out_lend(out, run, n);
        o = text_out_reserve(out, &o_end);
        return ok;
    }
    bool done() { return text_out_commit(out, o); }
};

// Where a block's lines are.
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

// The ways through a block of lines, as entry points of one line scan each
// (made below, one line per instruction set). Each way is a function of its
// own, so that the short ones keep their registers.
template <class ops>
struct ways {
    static void crlf_windows(lines_state* st, line_editor edit, size_t edit_limit, unsigned char head_a,
                             unsigned char head_b);
    static bool lf_windows(lines_state* st, line_editor edit, size_t edit_limit, unsigned char head_a,
                           unsigned char head_b);
    static bool long_window(lines_state* st, line_editor edit, size_t edit_limit, unsigned char head_a,
                            unsigned char head_b, bool* try_short);
    static bool write_lines(text_block* b, text_out* out, line_editor edit, size_t edit_limit, unsigned char head_a,
                            unsigned char head_b);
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

// Writes the set bits of m as pointers from w on, in order, at list + *n:
// two always, the rest in a loop that few windows take, so that how many
// there are costs no branch. The list holds two more than it is given.
inline void put_bits(unsigned char** list, size_t* n, unsigned char* w, window_bits m) {
    // The top bit stands in for the lowest of none: what it writes past
    // the count is never read.
    const window_bits none = window_bits(1) << (window_size - 1);
    unsigned char** at = list + *n;
    const window_bits second = m & (m - 1);
    at[0] = w + lowest_bit(m | none);
    at[1] = w + lowest_bit(second | none);
    size_t count = (m != 0) + (second != 0);
    for (window_bits rest = second & (second - 1); rest; rest &= rest - 1) at[count++] = w + lowest_bit(rest);
    *n += count;
}

// The lines found so far whose start and end are both known, edited; a
// start whose end is still to come moves to the front. The list holds each
// line's start and then its line feed.
inline void edit_found(line_editor edit, size_t limit, unsigned char** found, size_t* n) {
    const size_t whole = *n & ~size_t(1);
    for (size_t k = 0; k < whole; k += 2) {
        const size_t text = static_cast<size_t>(found[k + 1] - found[k]) - 1;
        edit(reinterpret_cast<char*>(found[k]), text < limit ? text : limit);
    }
    found[0] = found[whole];
    *n -= whole;
}

// The short way for CR LF text: windows whose CRs are exactly the bytes
// before their line feeds (a CR that ends a window is matched in the next
// one). Their lines join the run. Stops at the first other window.
//
// Where few lines may change, no line is visited on its own: in each
// window's look, the line starts
// that hold a head byte are the head bytes after a LF, and the line feed
// that ends each such line is where a carry from its start, added through
// the bytes that are not line feeds, comes out. Starts and ends, one after
// the other, are listed without a branch, and the lines listed are edited
// in place a chunk at a time.
template <class ops>
inline void crlf_windows_body(lines_state* st, line_editor edit, size_t edit_limit, unsigned char head_a,
                              unsigned char head_b) {
    if constexpr (!crlf_as_is) return;  // every line is copied then
    unsigned char* window = st->window;
    unsigned char* const stop = st->stop;
    window_bits carry = st->cr_carry;
    unsigned char* const first = window;
    unsigned char* p = st->p;
    // Line by line at first, the lines that may change counted: where the
    // short way is taken for a window or two, between lines of the other
    // kinds, or where most lines may change, a list costs more than the
    // branches it saves.
    bool stopped = false;  // at a window for another way, or the block's end
    size_t lines = 0, heads = 0;
    auto by_line = [&](size_t windows, bool count) {
        for (size_t k = 0; k < windows; ++k) {
            window_bits lf;
            if (window >= stop) {
                stopped = true;
                return;
            }
            if (window != first && stop - window >= static_cast<ptrdiff_t>(window_size)) {
                // The byte before is the last of the window before: one look
                // at the bytes from there tells the CRs are where they belong.
                if (!ops::crlf_only(window, &lf)) {
                    stopped = true;
                    return;
                }
            } else {
                // The first window, whose byte before may lie outside the
                // block, and the last, which the line feeds end.
                if (window != first) carry = window[-1] == CR;
                window_bits cr, cr_before;
                look<ops>(window, stop, carry, &lf, &cr, &cr_before);
                if (cr_before != lf) {
                    stopped = true;
                    return;
                }
            }
            while (lf) {
                unsigned char* end = window + lowest_bit(lf);
                lf &= lf - 1;
                if (count) {
                    ++lines;
                    heads += *p == head_a || *p == head_b;
                }
                edit_line(edit, edit_limit, head_a, head_b, p, static_cast<size_t>(end - p) - 1);
                p = end + 1;
            }
            window += window_size;
        }
    };
    by_line(2, true);
    if (!stopped && heads * 4 >= lines) by_line(SIZE_MAX, false);
    if (stopped) {
        st->p = p;
        st->window = window;
        if (window != first) carry = (window < stop ? window : stop)[-1] == CR;
        st->cr_carry = carry;
        return;
    }
    constexpr size_t room = 64;
    unsigned char* found[room + window_size + 2];
    size_t n_found = 0;
    // The current line, begun before the first window, when it may change.
    // Told without a branch: where the short way is taken for a window or
    // two between lines of the other kinds, it would be taken at random.
    window_bits open = static_cast<window_bits>((p < window) & ((*p == head_a) | (*p == head_b)));
    found[0] = p;
    n_found = static_cast<size_t>(open);
    window_bits start_bit = p == window;  // a line starts at the window's first byte
    while (window < stop) {
        window_bits lf;
        if (window != first && stop - window >= static_cast<ptrdiff_t>(window_size)) {
            // The byte before is the last of the window before: one look
            // at the bytes from there tells the CRs are where they belong.
            if (!ops::crlf_only(window, &lf)) break;
        } else {
            // The first window, whose byte before may lie outside the
            // block, and the last, which the line feeds end.
            if (window != first) carry = window[-1] == CR;
            window_bits cr, cr_before;
            look<ops>(window, stop, carry, &lf, &cr, &cr_before);
            if (cr_before != lf) break;
        }
        const window_bits head_starts = ops::heads(window, head_a, head_b) & ((lf << 1) | start_bit);
        const window_bits others = ~lf;
        // No head byte is a line feed: each start's carry runs to its line's end.
        const window_bits sum = others + head_starts;
        const window_bits out = sum + open;
        open = static_cast<window_bits>((sum < others) | (out < sum));
        put_bits(found, &n_found, window, head_starts | (out & lf));
        start_bit = lf >> (window_size - 1);
        if (lf) p = window + 64 - __builtin_clzll(static_cast<unsigned long long>(lf));
        window += window_size;
        if (n_found >= room) edit_found(edit, edit_limit, found, &n_found);
    }
    edit_found(edit, edit_limit, found, &n_found);
    st->p = p;
    st->window = window;
    if (window != first) carry = (window < stop ? window : stop)[-1] == CR;
    st->cr_carry = carry;
}

// The short way for LF text: windows without a CR before any of their
// bytes. Each line is copied with its line end added, straight into the
// output buffer. Stops at the first other window; false when a write failed.
template <class ops>
inline bool lf_windows_body(lines_state* st, line_editor edit, size_t edit_limit, unsigned char head_a,
                            unsigned char head_b) {
    unsigned char* p = st->p;
    unsigned char* window = st->window;
    unsigned char* const stop = st->stop;
    window_bits carry = st->cr_carry;
    bool run_waits = st->run != p;
    line_copier<ops> to(st->out);
    bool ok = true;
    for (; window < stop && ok; window += window_size) {
        window_bits lf;
        if (!carry && stop - window >= static_cast<ptrdiff_t>(window_size)) {
            // No CR ended the window before: this one is for this way when
            // it has none (one as its last byte, which the next window's
            // first would tell, goes the long way).
            if (!ops::lf_only(window, &lf)) break;
            carry = 0;
        } else {
            window_bits cr, cr_before;
            look<ops>(window, stop, carry, &lf, &cr, &cr_before);
            if (cr_before != 0) break;
            carry = cr >> (window_size - 1);
        }
        // The CR LF lines before go first, once this way is taken, so that
        // each line here is copied alone, from its own start.
        if (run_waits) {
            run_waits = false;
            if (!to.run(st->run, p)) {
                ok = false;
                break;
            }
        }
        while (lf) {
            unsigned char* end = window + lowest_bit(lf);
            lf &= lf - 1;
            edit_line(edit, edit_limit, head_a, head_b, p, static_cast<size_t>(end - p));
            const unsigned char* line = p;
            if (!to.copy(&line, p, end)) {
                ok = false;
                break;
            }
            p = end + 1;
        }
    }
    ok = to.done() && ok;
    if (!run_waits) st->run = p;
    st->p = p;
    st->window = window;
    st->cr_carry = carry;
    return ok;
}

// One window the long way, line by line: it has both kinds of line end, a
// CR elsewhere, or goes to a terminal. try_short: the next window may suit a
// short way, as this one would have. False when a write failed.
template <class ops>
inline bool long_window_body(lines_state* st, line_editor edit, size_t edit_limit, unsigned char head_a,
                             unsigned char head_b, bool* try_short) {
    unsigned char* const window = st->window;
    window_bits lf, cr, cr_before;
    look<ops>(window, st->stop, st->cr_carry, &lf, &cr, &cr_before);
    st->cr_carry = cr >> (window_size - 1);
    st->window = window + window_size;
    text_out* const out = st->out;
    const bool flush_lines = text_out_flushes_lines(out);
    const bool window_stray = (cr_before & ~lf) != 0;
    bool stray = st->line_stray || window_stray;
    bool pure = cr_before == lf || cr_before == 0;
    unsigned char* p = st->p;
    if (crlf_as_is && !stray && st->starts && !flush_lines) {
        // Both kinds of line end, no other CR: only the LFs alone need a
        // copy, mostly straight into the buffer, as the lines are short.
        const window_bits alone = lf & ~cr_before;
        const unsigned char* run = st->run;
        line_copier<ops> to(out);
        bool ok = true;
        while (lf) {
            const window_bits bit = lf & (0 - lf);
            unsigned char* end = window + lowest_bit(lf);
            lf ^= bit;
            edit_line(edit, edit_limit, head_a, head_b, p, static_cast<size_t>(end - p) - ((alone & bit) ? 0 : 1));
            if ((alone & bit) && !to.copy(&run, p, end)) {
                ok = false;
                break;
            }
            p = end + 1;
        }
        if (!to.done() || !ok) return false;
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
        if (st->starts) edit_line(edit, edit_limit, head_a, head_b, p, text);
        st->starts = true;
        if ((!crlf || !crlf_as_is || flush_lines) && !hand_on<ops>(out, &st->run, p, text, end)) return false;
        p = end + 1;
        stray = window_stray;
    }
    st->p = p;
    st->line_stray = stray;
    *try_short = pure && !stray && st->starts && !flush_lines;
    return true;
}

// A block of whole lines. CR LF lines with no other CR are already their
// own output form (crlf_as_is), even once edited in place: a long run of them is lent to
// the output as it stands; a short one is copied together with the line
// after it, whose line end is added in the same copy.
template <class ops>
inline bool write_lines_body(text_block* b, text_out* out, line_editor edit, size_t edit_limit, unsigned char head_a,
                             unsigned char head_b) {
    lines_state st = {b->p, b->p, b->p, b->stop, 0, false, b->starts_line, out};
    bool try_short = st.starts && !text_out_flushes_lines(out);
    while (st.window < st.stop) {
        if (try_short) {
            unsigned char* from = st.window;
            ways<ops>::crlf_windows(&st, edit, edit_limit, head_a, head_b);
            if (!ways<ops>::lf_windows(&st, edit, edit_limit, head_a, head_b)) return false;
            if (st.window != from) continue;
        }
        if (!ways<ops>::long_window(&st, edit, edit_limit, head_a, head_b, &try_short)) return false;
    }
    b->p = st.p;
    return st.p == st.run || text_out_lend(out, st.run, static_cast<size_t>(st.p - st.run));
}

// Each way of one line scan compiled for its instructions; `entry` is that
// scan's attributes. The short ways and the long one stay out of line. (The
// arguments are a type and attributes, which take no parentheses.)
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TAGFERRY_LINE_WAYS(ops, entry)                                                                    \
    template <>                                                                                           \
    entry __attribute__((noinline)) void ways<ops>::crlf_windows(                                         \
        lines_state* st, line_editor edit, size_t edit_limit, unsigned char head_a, unsigned char head_b) { \
        crlf_windows_body<ops>(st, edit, edit_limit, head_a, head_b);                                     \
    }                                                                                                     \
    template <>                                                                                           \
    entry __attribute__((noinline)) bool ways<ops>::lf_windows(                                           \
        lines_state* st, line_editor edit, size_t edit_limit, unsigned char head_a, unsigned char head_b) { \
        return lf_windows_body<ops>(st, edit, edit_limit, head_a, head_b);                                \
    }                                                                                                     \
    template <>                                                                                           \
    entry __attribute__((noinline)) bool ways<ops>::long_window(lines_state* st, line_editor edit,        \
                                                                size_t edit_limit, unsigned char head_a,  \
                                                                unsigned char head_b, bool* try_short) {  \
        return long_window_body<ops>(st, edit, edit_limit, head_a, head_b, try_short);                    \
    }                                                                                                     \
    template <>                                                                                           \
    entry bool ways<ops>::write_lines(text_block* b, text_out* out, line_editor edit, size_t edit_limit,   \
                                      unsigned char head_a, unsigned char head_b) {                       \
        return write_lines_body<ops>(b, out, edit, edit_limit, head_a, head_b);                           \
    }
// NOLINTEND(bugprone-macro-parentheses)
TAGFERRY_EACH_SCAN(TAGFERRY_LINE_WAYS)
#undef TAGFERRY_LINE_WAYS

}  // namespace

bool text_block_write(text_block* b, text_out* out, line_editor bytes, line_editor sse2, line_editor avx2,
                      size_t edit_limit, unsigned char first_a, unsigned char first_b) {
    // Scalars all the way to the ways, so that the compiler still sees the
    // caller's constants among them, and inlines the editor.
    bool ok = with_scan(
        [](auto ops, text_block* b, text_out* out, line_editor bytes, line_editor sse2, line_editor avx2,
           size_t edit_limit, unsigned char first_a, unsigned char first_b) {
            using o = decltype(ops);
            const line_editor edit = o::level == 2 ? avx2 : o::level == 1 ? sse2 : bytes;
            if (b->lines) return ways<o>::write_lines(b, out, edit, edit_limit, first_a, first_b);
            // A piece of a line.
            size_t len = static_cast<size_t>(b->stop - b->p);
            if (b->starts_line && len > 0) edit_line(edit, edit_limit, first_a, first_b, b->p, len);
            b->p = b->stop;
            return text_out_put(out, b->stop - len, len, false);
        },
        b, out, bytes, sse2, avx2, edit_limit, first_a, first_b);
    // The next block reuses the input buffer.
    return text_out_return(out) && ok;
}
