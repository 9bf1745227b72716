#include "convert/convert.h"

#include <cstdint>
#include <cstring>

namespace {

const char error_prefix[] = "\x83\x47\x83\x89\x81\x5b\x20\x45";  // "エラー E"
const char warning_prefix[] = "\x8c\x78\x8d\x90\x20\x57";        // "警告 W"

// The end colon mostly follows a line number of a few digits: one look at
// the next eight bytes saves a call.
const char* find_colon(const char* p, const char* end) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (end - p >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        uint64_t x = v ^ 0x3a3a3a3a3a3a3a3aULL;
        uint64_t zero = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
        // The lowest flagged byte is always a true match.
        if (zero) return p + (__builtin_ctzll(zero) >> 3);
        p += 8;
    }
#endif
    return static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(end - p)));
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
    for (; i + 16 <= n; i += 16) {
        char chunk[16];
        std::memcpy(chunk, line + from + i, 16);
        std::memcpy(line + i, chunk, 16);
    }
    if (n - i > 8) {
        char chunk[8];
        std::memcpy(chunk, line + from + i, 8);
        std::memcpy(line + i, chunk, 8);
    }
    char last[8];
    std::memcpy(last, line + from + n - 8, 8);
    std::memcpy(line + n - 8, last, 8);
}

// The header is the prefix and a four-byte code; the byte after it is the
// separator, never examined and dropped.
template <size_t header>
void rewrite_as(char* line, size_t len) {
    const size_t start = header + 1;
    if (len <= start) return;
    const char* blank = static_cast<const char*>(std::memchr(line + start, ' ', len - start));
    if (!blank) return;
    const char* colon = find_colon(blank + 1, line + len);
    if (!colon) return;

    const size_t n = static_cast<size_t>(colon - line) - start;
    char saved[256];
    std::memcpy(saved, line, header);
    move_down<start>(line, n);
    line[n] = ':';
    std::memcpy(line + n + 1, saved, header);
}

}  // namespace

void rewrite_line(char* line, size_t len) {
    if (len >= 8 && std::memcmp(line, error_prefix, 8) == 0) {
        rewrite_as<12>(line, len);
    } else if (len >= 6 && std::memcmp(line, warning_prefix, 6) == 0) {
        rewrite_as<10>(line, len);
    }
}
