#include "convert/convert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const char error_prefix[] = "\x83\x47\x83\x89\x81\x5b\x20\x45";  // "エラー E"
const char warning_prefix[] = "\x8c\x78\x8d\x90\x20\x57";        // "警告 W"
const size_t error_prefix_len = sizeof error_prefix - 1;
const size_t warning_prefix_len = sizeof warning_prefix - 1;
// The header is the prefix and a four-byte code.
const size_t code_len = 4;

// The first byte c in [p, end), or null. The blank and the colon mostly lie
// within a few bytes, where one 16-byte look beats a call.
template <char c>
const char* find_byte(const char* p, const char* end) {
#if defined(__SSE2__)
    if (end - p >= 16) {
        const __m128i wanted = _mm_set1_epi8(c);
        const char* q = p;
        for (; q + 16 <= end; q += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
            if (hits) return q + __builtin_ctz(hits);
        }
        if (q == end) return nullptr;
        // The last 16 bytes, without those already looked at.
        const char* last = end - 16;
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
        unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted))) >> (q - last);
        return hits ? q + __builtin_ctz(hits) : nullptr;
    }
    // A few bytes: no call, which would cost the caller its vector registers.
    for (; p < end; ++p) {
        if (*p == c) return p;
    }
    return nullptr;
#elif defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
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

// Eight bytes, loaded before they are stored, in words that need no call on
// a target without vector registers.
inline void move_8(char* to, const char* from) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + 4, &b, 4);
}

// Moves n bytes from line + from down to line. Each step loads its whole
// chunk before storing it and the source lies above, so no step reads a
// byte that an earlier one overwrote; the last step ends exactly at n and
// is at most `from` bytes, for the same reason.
template <size_t from>
void move_down(char* line, size_t n) {
    static_assert(from >= 8, "the last step needs that distance");
    if (n < 8) {
        for (size_t i = 0; i < n; ++i) line[i] = line[from + i];
        return;
    }
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        char chunk[16];
        std::memcpy(chunk, line + from + i, 16);
        std::memcpy(line + i, chunk, 16);
    }
    if (n - i > 8) {
        move_8(line + i, line + from + i);
    }
#else
    for (; i + 8 < n; i += 8) move_8(line + i, line + from + i);
#endif
    move_8(line + n - 8, line + from + n - 8);
}

// The byte after the header is the separator, never examined and dropped.
template <size_t header>
void rewrite_as(char* line, size_t len) {
    const size_t start = header + 1;
    if (len <= start) return;
    const char* blank = nullptr;
    const char* colon = nullptr;
#if defined(__SSE2__)
    // Mostly both lie within the next 32 bytes: one look finds them.
    if (len - start >= 32) {
        const char* at = line + start;
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
        const __m128i blanks_wanted = _mm_set1_epi8(' ');
        const __m128i colons_wanted = _mm_set1_epi8(':');
        uint32_t blanks = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, blanks_wanted))) |
                          static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, blanks_wanted))) << 16;
        if (blanks) {
            unsigned b = static_cast<unsigned>(__builtin_ctz(blanks));
            blank = at + b;
            uint32_t colons = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, colons_wanted))) |
                              static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, colons_wanted))) << 16;
            colons &= ~uint32_t(1) << b;  // those after the blank
            colon = colons ? at + __builtin_ctz(colons) : find_byte<':'>(at + 32, line + len);
        }
    }
#endif
    if (!blank) {
        blank = find_byte<' '>(line + start, line + len);
        if (!blank) return;
        colon = find_byte<':'>(blank + 1, line + len);
    }
    if (!colon) return;

    const size_t n = static_cast<size_t>(colon - line) - start;
    char saved[header];
    std::memcpy(saved, line, header);
    move_down<start>(line, n);
    line[n] = ':';
    std::memcpy(line + n + 1, saved, header);
}

}  // namespace

void rewrite_line(char* line, size_t len) {
    if (len >= error_prefix_len && std::memcmp(line, error_prefix, error_prefix_len) == 0) {
        rewrite_as<error_prefix_len + code_len>(line, len);
    } else if (len >= warning_prefix_len && std::memcmp(line, warning_prefix, warning_prefix_len) == 0) {
        rewrite_as<warning_prefix_len + code_len>(line, len);
    }
}
