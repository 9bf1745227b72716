#include "convert/convert.h"

#include <cstring>

namespace {

const char error_prefix[] = "\x83\x47\x83\x89\x81\x5b\x20\x45";  // "エラー E"
const char warning_prefix[] = "\x8c\x78\x8d\x90\x20\x57";        // "警告 W"
const size_t error_header = 12;    // prefix and a four-byte code
const size_t warning_header = 10;

}  // namespace

void rewrite_line(char* line, size_t len) {
    size_t header;
    if (len >= 8 && std::memcmp(line, error_prefix, 8) == 0) {
        header = error_header;
    } else if (len >= 6 && std::memcmp(line, warning_prefix, 6) == 0) {
        header = warning_header;
    } else {
        return;
    }
    // The byte after the header is the separator: never examined, and dropped.
    size_t start = header + 1;
    if (len <= start) return;
    const char* blank = static_cast<const char*>(std::memchr(line + start, ' ', len - start));
    if (!blank) return;
    const char* after = blank + 1;
    const char* colon = static_cast<const char*>(std::memchr(after, ':', line + len - after));
    if (!colon) return;

    size_t n = static_cast<size_t>(colon - line) - start;
    char saved[256];
    std::memcpy(saved, line, header);
    std::memmove(line, line + start, n);
    line[n] = ':';
    std::memcpy(line + n + 1, saved, header);
}
