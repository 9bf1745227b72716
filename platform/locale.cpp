// What both systems read of a language's name.
#include "platform/platform.h"

#include <cstring>

namespace {

bool has_prefix(const char* name, const char* end, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (static_cast<size_t>(end - name) < n || std::strncmp(name, prefix, n) != 0) return false;
    // In "ja:en" the first entry ends at the colon, which only the first test accepts; "jav" fails
    // all four.
    return name + n == end || name[n] == '_' || name[n] == '.' || name[n] == '@';
}

}  // namespace

bool is_japanese_name(const char* name, const char* end) {
    return has_prefix(name, end ? end : name + std::strlen(name), "ja");
}

void japanese_in_list(const char* list, bool* japanese) {
    if (!list || !*list) return;
    for (const char* p = list;;) {
        const char* end = std::strchr(p, ':');
        if (!end) end = p + std::strlen(p);
        if (is_japanese_name(p, end)) {
            *japanese = true;
            return;
        }
        // In "fr:en:ja", "fr" is skipped and "en" ends the search as English, so "ja" is never
        // reached.
        if (has_prefix(p, end, "en") || has_prefix(p, end, "C") || has_prefix(p, end, "POSIX")) break;
        // Must come before the step past the colon: at the terminator, end + 1 would lie outside
        // the string.
        if (!*end) break;
        p = end + 1;
    }
    *japanese = false;
}
