#include "convert/convert.h"
#include "text/scan_level.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Three kernels: AVX2 or SSE2 where the CPU has them, picked at run time as
// the line scan picks its own (the 32-bit Windows program is built for CPUs
// without either), and words elsewhere.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define REWRITE_SSE2 1
#include <emmintrin.h>
// 32-bit Windows keeps the stack aligned to 4 bytes only; vector code
// called from plain code realigns it.
// Where the compiler targets SSE2 anyway the attribute stays off: it would
// keep the kernel from being inlined into the line scan.
#if defined(__SSE2__)
#define REWRITE_SSE2_FN
#elif defined(_WIN32) && defined(__i386__)
#define REWRITE_SSE2_FN __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define REWRITE_SSE2_FN __attribute__((target("sse2")))
#endif
#include <immintrin.h>
#if defined(_WIN32) && defined(__i386__)
#define REWRITE_AVX2_FN __attribute__((target("avx2"), force_align_arg_pointer))
#else
#define REWRITE_AVX2_FN __attribute__((target("avx2")))
#endif
#endif

namespace {

constexpr char error_prefix[] = "\x83\x47\x83\x89\x81\x5b\x20\x45";  // "エラー E"
constexpr char warning_prefix[] = "\x8c\x78\x8d\x90\x20\x57";        // "警告 W"
const size_t error_prefix_len = sizeof error_prefix - 1;
const size_t warning_prefix_len = sizeof warning_prefix - 1;
static_assert(static_cast<unsigned char>(error_prefix[0]) == error_first_byte &&
                  static_cast<unsigned char>(warning_prefix[0]) == warning_first_byte,
              "the line scan hands on only lines that start with these");
// The header is the prefix and a four-byte code.
const size_t code_len = 4;

// Eight bytes, loaded before they are stored, in words that need no call on
// a target without vector registers.
inline void move_8(char* to, const char* from) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + 4, &b, 4);
}

// Moves n bytes from line + from down to line, `from` at least 8. Each step
// loads its whole chunk before storing it and the source lies above, so no
// step reads a byte that an earlier one overwrote; the last step ends
// exactly at n and is at most `from` bytes, for the same reason.
template <size_t from>
inline void move_short(char* line, size_t n) {
    for (size_t i = 0; i < n; ++i) line[i] = line[from + i];
}

// The header, kept in two words over the move: its first 8 bytes and its
// last 4 (they overlap for a header shorter than 12).
template <size_t header>
struct saved_header {
    static_assert(header >= 8 && header <= 12, "two words hold the header");
    uint64_t head;
    uint32_t tail;
    explicit saved_header(const char* line) {
        std::memcpy(&head, line, 8);
        std::memcpy(&tail, line + header - 4, 4);
    }
    // The rewritten line's middle: the colon after the n bytes of the
    // location, then the header.
    void put_after(char* line, size_t n) const {
        line[n] = ':';
        std::memcpy(line + n + 1, &head, 8);
        std::memcpy(line + n + 1 + header - 4, &tail, 4);
    }
};

// The line's form by its prefix, then the kernel for its header; a line of
// neither form stays as it is. Always inlined, so that the kernels are
// inlined in each kernel set's own instruction set.
template <void (*error_kernel)(char*, size_t), void (*warning_kernel)(char*, size_t)>
__attribute__((always_inline)) inline void by_form(char* line, size_t len) {
    if (len >= error_prefix_len && std::memcmp(line, error_prefix, error_prefix_len) == 0) {
        error_kernel(line, len);
    } else if (len >= warning_prefix_len && std::memcmp(line, warning_prefix, warning_prefix_len) == 0) {
        warning_kernel(line, len);
    }
}

// ---- words -----------------------------------------------------------------

// The first byte c in [p, end), or null.
template <char c>
const char* find_byte_words(const char* p, const char* end) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // A word at a time, without a call: bytes equal to c become zero, and
    // the borrow trick marks a word's first zero byte (its lowest) exactly.
    const uintptr_t ones = ~uintptr_t(0) / 0xFF;
    const uintptr_t wanted = ones * static_cast<unsigned char>(c);
    for (; end - p >= static_cast<ptrdiff_t>(sizeof(uintptr_t)); p += sizeof(uintptr_t)) {
        uintptr_t w;
        std::memcpy(&w, p, sizeof w);
        w ^= wanted;
        uintptr_t zero = (w - ones) & ~w & (ones << 7);
        if (zero) {
            // A 64-bit count on a 32-bit target would be a library call.
            unsigned bit = sizeof zero > 4 ? static_cast<unsigned>(__builtin_ctzll(zero))
                                           : static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(zero)));
            return p + bit / 8;
        }
    }
    for (; p < end; ++p) {
        if (*p == c) return p;
    }
    return nullptr;
#else
    return static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)));
#endif
}

template <size_t from>
void move_down_words(char* line, size_t n) {
    static_assert(from >= 8, "the last step needs that distance");
    if (n < 8) return move_short<from>(line, n);
    size_t i = 0;
    for (; i + 8 < n; i += 8) move_8(line + i, line + from + i);
    move_8(line + n - 8, line + from + n - 8);
}

// The byte after the header is the separator, never examined and dropped.
template <size_t header>
void rewrite_words(char* line, size_t len) {
    const size_t start = header + 1;
    if (len <= start) return;
    const char* blank = find_byte_words<' '>(line + start, line + len);
    if (!blank) return;
    const char* colon = find_byte_words<':'>(blank + 1, line + len);
    if (!colon) return;
    const size_t n = static_cast<size_t>(colon - line) - start;
    const saved_header<header> saved(line);
    move_down_words<start>(line, n);
    saved.put_after(line, n);
}

// ---- SSE2 ------------------------------------------------------------------

#if defined(REWRITE_SSE2)
REWRITE_SSE2_FN inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
REWRITE_SSE2_FN inline void store16(char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
REWRITE_SSE2_FN inline unsigned hits16(__m128i v, __m128i wanted) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
}

// The first byte c in [p, end), or null. The blank and the colon mostly lie
// within a few bytes, where one 16-byte look beats a call.
template <char c>
REWRITE_SSE2_FN const char* find_byte_sse2(const char* p, const char* end) {
    if (end - p >= 16) {
        const __m128i wanted = _mm_set1_epi8(c);
        const char* q = p;
        for (; q + 16 <= end; q += 16) {
            unsigned hits = hits16(load16(q), wanted);
            if (hits) return q + __builtin_ctz(hits);
        }
        if (q == end) return nullptr;
        // The last 16 bytes, without those already looked at.
        const char* last = end - 16;
        unsigned hits = hits16(load16(last), wanted) >> (q - last);
        return hits ? q + __builtin_ctz(hits) : nullptr;
    }
    // A few bytes: no call, which would cost the caller its vector registers.
    for (; p < end; ++p) {
        if (*p == c) return p;
    }
    return nullptr;
}

template <size_t from>
REWRITE_SSE2_FN void move_down_sse2(char* line, size_t n) {
    static_assert(from >= 8, "the last step needs that distance");
    if (n < 8) return move_short<from>(line, n);
    const char* src = line + from;
    // Up to 64 bytes, the usual length, in overlapping pieces, every load
    // before the first store.
    if (n <= 16) {
        uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(line, &a, 8);
        std::memcpy(line + n - 8, &b, 8);
        return;
    }
    if (n <= 32) {
        const __m128i a = load16(src), b = load16(src + n - 16);
        store16(line, a);
        store16(line + n - 16, b);
        return;
    }
    if (n <= 64) {
        const __m128i a = load16(src), b = load16(src + 16);
        const __m128i c = load16(src + n - 32), d = load16(src + n - 16);
        store16(line, a);
        store16(line + 16, b);
        store16(line + n - 32, c);
        store16(line + n - 16, d);
        return;
    }
    size_t i = 0;
    for (; i + 16 <= n; i += 16) store16(line + i, load16(src + i));
    if (n - i > 8) move_8(line + i, src + i);
    move_8(line + n - 8, src + n - 8);
}

// The blanks and colons of the 32 bytes at p, one bit a byte.
REWRITE_SSE2_FN inline void look32(const char* p, uint32_t* blanks, uint32_t* colons) {
    const __m128i lo = load16(p), hi = load16(p + 16);
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i colon = _mm_set1_epi8(':');
    *blanks = hits16(lo, blank) | hits16(hi, blank) << 16;
    *colons = hits16(lo, colon) | hits16(hi, colon) << 16;
}

template <size_t header>
REWRITE_SSE2_FN void rewrite_sse2(char* line, size_t len) {
    const size_t start = header + 1;
    if (len <= start) return;
    char* const at = line + start;
    const char* const end = line + len;
    const char* blank = nullptr;
    const char* colon = nullptr;
    // Mostly both lie within the next 64 bytes: one or two looks find them.
    if (len - start >= 32) {
        uint32_t blanks, colons;
        look32(at, &blanks, &colons);
        if (blanks) {
            blank = at;  // found; where matters no more
            colons &= ~(blanks ^ (blanks - 1));  // those after the first blank
            if (colons) {
                colon = at + __builtin_ctz(colons);
            } else if (len - start >= 64) {
                look32(at + 32, &blanks, &colons);
                colon = colons ? at + 32 + __builtin_ctz(colons) : find_byte_sse2<':'>(at + 64, end);
            } else {
                colon = find_byte_sse2<':'>(at + 32, end);
            }
        }
    }
    if (!blank) {
        blank = find_byte_sse2<' '>(at, end);
        if (!blank) return;
        colon = find_byte_sse2<':'>(blank + 1, end);
    }
    if (!colon) return;
    const size_t n = static_cast<size_t>(colon - at);
    const saved_header<header> saved(line);
    move_down_sse2<start>(line, n);
    saved.put_after(line, n);
}

// ---- AVX2 ------------------------------------------------------------------

REWRITE_AVX2_FN inline __m256i load32(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
REWRITE_AVX2_FN inline void store32(char* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
REWRITE_AVX2_FN inline uint32_t hits32(__m256i v, char c) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))));
}

// The SSE2 kernel's steps, but the blank and the colon looked for 32 bytes
// at a time and a location of up to 64 bytes moved in two pieces: where
// they lie further, or the line is short, the SSE2 kernel does it.
template <size_t header>
REWRITE_AVX2_FN void rewrite_avx2(char* line, size_t len) {
    const size_t start = header + 1;
    if (len < start + 32) return rewrite_sse2<header>(line, len);
    char* const at = line + start;
    const __m256i first = load32(at);
    const uint32_t blanks = hits32(first, ' ');
    if (!blanks) return rewrite_sse2<header>(line, len);
    const uint32_t colons = hits32(first, ':') & ~(blanks ^ (blanks - 1));  // after the first blank
    size_t n;
    if (colons) {
        n = __builtin_ctz(colons);
    } else {
        if (len < start + 64) return rewrite_sse2<header>(line, len);
        const uint32_t more = hits32(load32(at + 32), ':');
        if (!more) return rewrite_sse2<header>(line, len);
        n = 32 + __builtin_ctz(more);
    }
    const saved_header<header> saved(line);
    if (n > 32) {
        const __m256i a = first, b = load32(at + n - 32);
        store32(line, a);
        store32(line + n - 32, b);
    } else {
        move_down_sse2<start>(line, n);
    }
    saved.put_after(line, n);
}
#endif
}  // namespace

const size_t error_header = error_prefix_len + code_len;
const size_t warning_header = warning_prefix_len + code_len;

void rewrite_line_plain(char* line, size_t len) {
    by_form<rewrite_words<error_header>, rewrite_words<warning_header>>(line, len);
}

#if defined(REWRITE_SSE2)
REWRITE_SSE2_FN void rewrite_line_sse2(char* line, size_t len) {
    by_form<rewrite_sse2<error_header>, rewrite_sse2<warning_header>>(line, len);
}
// The lowest set bit of a mask known not to be zero, by halves where a
// 64-bit count would be a library call.
inline unsigned lowest_of(uint64_t v) {
#if defined(__i386__)
    const uint32_t low = static_cast<uint32_t>(v);
    return low ? static_cast<unsigned>(__builtin_ctz(low)) : 32 + static_cast<unsigned>(__builtin_ctz(static_cast<uint32_t>(v >> 32)));
#else
    return static_cast<unsigned>(__builtin_ctzll(v));
#endif
}

// The prefix's first bytes as a little-endian word, as they are loaded.
constexpr uint64_t word_of(const char* s, size_t n) {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i) w |= uint64_t(static_cast<unsigned char>(s[i])) << (8 * i);
    return w;
}
constexpr uint64_t error_word = word_of(error_prefix, error_prefix_len);
constexpr uint64_t warning_word = word_of(warning_prefix, warning_prefix_len);

// The blanks and colons of the 64 bytes at p, one bit a byte.
REWRITE_AVX2_FN inline void look64(const char* p, uint64_t* blanks, uint64_t* colons) {
    const __m256i lo = load32(p), hi = load32(p + 32);
    *blanks = hits32(lo, ' ') | static_cast<uint64_t>(hits32(hi, ' ')) << 32;
    *colons = hits32(lo, ':') | static_cast<uint64_t>(hits32(hi, ':')) << 32;
}

// The usual line, 64 bytes or more with its colon within 64 bytes of the
// header: the two kinds, the place of the blank and of the colon told
// without a branch, as they come in no order that a branch would learn.
// Every look and store stays within the line: the last 64 bytes are looked
// at where fewer follow the header, and the location is put in two 32-byte
// pieces, each the moved bytes up to the colon blended with the bytes as
// they are after it. False: the general steps decide.
REWRITE_AVX2_FN inline bool rewrite_usual_avx2(char* line, size_t len) {
    if (len < 64) return false;
    uint64_t first;
    std::memcpy(&first, line, 8);
    const bool is_error = first == error_word;
    const bool is_warning = (first & ((uint64_t(1) << 48) - 1)) == warning_word;
    if (!(is_error | is_warning)) return true;  // neither form: stays
    const size_t header = warning_header + (error_header - warning_header) * is_error;
    const size_t start = header + 1;
    const size_t base = len - start >= 64 ? start : len - 64;
    const unsigned skip = static_cast<unsigned>(start - base);
    uint64_t blanks, colons;
    look64(line + base, &blanks, &colons);
    blanks >>= skip;
    colons >>= skip;
    colons &= ~(blanks ^ (blanks - 1));  // after the first blank (none without one)
    if (!colons) return false;
    const size_t n = lowest_of(colons);
    const size_t second = len - start - 32 < 32 ? len - start - 32 : 32;
    const __m256i index = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                           20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i moved = _mm256_set1_epi8(static_cast<char>(n + 1));
    const __m256i in_first = _mm256_cmpgt_epi8(moved, index);
    const __m256i in_second = _mm256_cmpgt_epi8(moved, _mm256_add_epi8(index, _mm256_set1_epi8(static_cast<char>(second))));
    const __m256i first_piece = _mm256_blendv_epi8(load32(line), load32(line + start), in_first);
    const __m256i second_piece = _mm256_blendv_epi8(load32(line + second), load32(line + start + second), in_second);
    uint32_t tail;
    std::memcpy(&tail, line + header - 4, 4);
    store32(line, first_piece);
    store32(line + second, second_piece);
    std::memcpy(line + n + 1, &first, 8);
    std::memcpy(line + n + start - 4, &tail, 4);
    return true;
}

REWRITE_AVX2_FN void rewrite_line_avx2(char* line, size_t len) {
    if (rewrite_usual_avx2(line, len)) return;
    by_form<rewrite_avx2<error_header>, rewrite_avx2<warning_header>>(line, len);
}
#else
void rewrite_line_sse2(char* line, size_t len) { rewrite_line_plain(line, len); }
void rewrite_line_avx2(char* line, size_t len) { rewrite_line_plain(line, len); }
#endif

void rewrite_line(char* line, size_t len) {
    if (scan_level() >= 2) {
        rewrite_line_avx2(line, len);
    } else if (scan_level() >= 1) {
        rewrite_line_sse2(line, len);
    } else {
        rewrite_line_plain(line, len);
    }
}
