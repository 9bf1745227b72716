#include "convert/convert.h"

#include <cstdint>
#include <cstring>

namespace {

const char error_prefix[] = "\x83\x47\x83\x89\x81\x5b\x20\x45";  // "エラー E"
const char warning_prefix[] = "\x8c\x78\x8d\x90\x20\x57";        // "警告 W"

// The header is the prefix and a four-byte code; the byte after it is the
// separator, never examined and dropped. Fixed widths let the copies below
// be a few plain moves.
template <size_t header>
void rewrite_as(char* line, size_t len) {
    const size_t start = header + 1;
    if (len <= start) return;
    const char* blank = static_cast<const char*>(std::memchr(line + start, ' ', len - start));
    if (!blank) return;
    const char* after = blank + 1;
    const char* colon = static_cast<const char*>(std::memchr(after, ':', line + len - after));
    if (!colon) return;

    const size_t n = static_cast<size_t>(colon - line) - start;
    char saved[256];
    std::memcpy(saved, line, header);
    // The location moves down by more than eight bytes, so eight-byte steps
    // upwards never read a byte that was already overwritten; the last step
    // ends exactly at the location's end.
    static_assert(start >= 8, "moves of eight bytes need that distance");
    if (n >= 8) {
        uint64_t v;
        for (size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&v, line + start + i, 8);
            std::memcpy(line + i, &v, 8);
        }
        std::memcpy(&v, line + start + n - 8, 8);
        std::memcpy(line + n - 8, &v, 8);
    } else {
        for (size_t i = 0; i < n; ++i) line[i] = line[start + i];
    }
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
