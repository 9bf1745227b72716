// The rules of Windows names as the Windows build has them: a name's folder
// (os_dir_len) and the name comparison (names_equal), where the second byte
// of a double-byte character may be a backslash or an ASCII letter. No
// GoogleTest for mingw: each failing case is printed, and the exit status
// is 1 when any failed.
#include "cli/in_place.h"
#include "platform/platform.h"

#include <cstdio>
#include <string>

namespace {

int g_failed = 0;
int g_checked = 0;

// The bytes as C escapes, so that a failure shows them whatever the console.
std::string shown(const char* s) {
    std::string r = "\"";
    const char* hex = "0123456789abcdef";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        if (*p >= 0x20 && *p < 0x7f && *p != '\\' && *p != '"') {
            r += static_cast<char>(*p);
        } else {
            r += "\\x";
            r += hex[*p >> 4];
            r += hex[*p & 15];
        }
    }
    return r + "\"";
}

void dir_len_cases() {
    const struct {
        const char* name;
        size_t dir;
    } cases[] = {
        {"", 0},
        {"a.log", 0},
        {"sub/a.log", 4},
        {"sub\\a.log", 4},
        {"C:a.log", 2},
        {"C:\\x\\a.log", 5},
        {"a/b\\c/d.log", 6},
        {"sub\\", 4},
        // 表 (0x95 0x5C) and ソ (0x83 0x5C) end in a backslash byte that is no separator.
        {"\x95\x5c.log", 0},
        {"sub\\\x95\x5c.log", 4},
        {"\x95\x5c\\a.log", 3},
        {"sub\\\x95\x5c", 4},
        {"\x95\x5c\x83\x5c\\\x95\x5c", 5},
        {"C:\\\x83\x5c\\\x95\x5c.log", 6},
        {"\x95\x5c/a.log", 3},
        {"\x95\x5c\x5c", 3},
        // Every edge of both lead ranges takes the backslash after it.
        {"\x81\x5c", 0},
        {"\x9f\x5c", 0},
        {"\xe0\x5c", 0},
        {"\xfc\x5c", 0},
        {"\x9f\x5c\\a", 3},
        {"\xfc\x5c\\a", 3},
        // A byte outside them starts no character: the backslash after it separates.
        {"\x80\\a", 2},
        {"\xa0\\a", 2},
        {"\xb1\\a", 2},  // half-width katakana
        {"\xdf\\a", 2},
        {"\xfd\\a", 2},
        // Whatever byte follows a lead byte is its second half, a colon or a slash too.
        {"\x95:a", 0},
        {"\x95/a", 0},
        // A lead byte at the very end has no second byte.
        {"sub\\\x95", 4},
        // A second byte is never the lead of the next character, whatever its value.
        {"\x95\x95\x5c", 3},
        {"\x95\x95\x95\x5c", 0},
        {"\\\\server\\share\\a.log", 15},
    };
    for (const auto& c : cases) {
        ++g_checked;
        size_t got = os_dir_len(c.name);
        if (got != c.dir) {
            std::printf("FAIL os_dir_len(%s) is %u, not %u\n", shown(c.name).c_str(), static_cast<unsigned>(got),
                        static_cast<unsigned>(c.dir));
            ++g_failed;
        }
    }
}

void names_equal_cases() {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"IN.LOG", "in.log", true},
        // 0x9F, the top of the first lead range: its second byte 'A' or 'a' is no letter.
        {"\x9f\x41.log", "\x9f\x61.log", false},
        {"\x9f\x5a", "\x9f\x7a", false},
        {"\x9f\x41" "a.log", "\x9f\x41" "A.LOG", true},
        {"\x81\x41", "\x81\x61", false},
        {"\xe0\x41", "\xe0\x61", false},
        // Just past it, 0xA0 starts no character, and the letter after it folds.
        {"\xa0\x41", "\xa0\x61", true},
        {"sub\\\x95\x5c" "a.log", "SUB\\\x95\x5c" "A.LOG", true},
        {"\x95\x5c", "\x95/", false},
    };
    for (const auto& c : cases) {
        for (int turn = 0; turn < 2; ++turn) {
            const char* x = turn ? c.b : c.a;
            const char* y = turn ? c.a : c.b;
            ++g_checked;
            if (names_equal(x, y) != c.equal) {
                std::printf("FAIL names_equal(%s, %s) is %s\n", shown(x).c_str(), shown(y).c_str(),
                            c.equal ? "false" : "true");
                ++g_failed;
            }
        }
    }
}

}  // namespace

int main() {
    dir_len_cases();
    names_equal_cases();
    std::printf("%d of %d checks failed\n", g_failed, g_checked);
    return g_failed ? 1 : 0;
}
