// The rules of Windows names as the Windows build itself has them (run under
// Wine by the native build's tests): where a name's folder ends, when the
// second byte of a double-byte character is 0x5C, the backslash. Built
// without GoogleTest, which the cross compiler lacks; a failure prints the
// case and ends with status 1.
#include "platform/platform.h"

#include <cstdio>
#include <string>

namespace {

// Printable ASCII as it is, every other byte as \xNN. (No snprintf:
// mingw defines it inline, and the program's LTO objects would bring a
// second one to the link.)
std::string shown(const char* s) {
    const char digits[] = "0123456789abcdef";
    std::string r;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        if (*p >= 0x20 && *p < 0x7f && *p != '\\') {
            r += static_cast<char>(*p);
        } else {
            r += "\\x";
            r += digits[*p >> 4];
            r += digits[*p & 15];
        }
    }
    return r;
}

struct dir_case {
    const char* name;
    size_t dir;  // bytes of the folder, its last separator included
};

const dir_case dir_cases[] = {
    // ASCII: the backslash, the slash and a drive's colon end a folder.
    {"in.log", 0},
    {"sub\\in.log", 4},
    {"a/b\\c", 4},
    {"C:in.log", 2},
    {"C:\\x\\in.log", 5},
    {"\\\\server\\share\\in.log", 15},
    // 0x5C as a second byte is no separator: 表 (95 5C), ソ (83 5C), ― (81 5C),
    // and with the lead bytes at the ends of both lead ranges.
    {"\x95\x5c.log", 0},
    {"sub\\\x95\x5c.log", 4},
    {"\x95\x5c\\in.log", 3},
    {"\x83\x5c\x83\x5c", 0},
    {"\x83\x5c\\\x83\x5c", 3},
    {"\x81\x5c\\x", 3},
    {"\x9f\x5c\\x", 3},
    {"\xe0\x5c\\x", 3},
    {"\xfc\x5c\\x", 3},
    {"C:\x95\x5c", 2},
    {"\x95\x5c:x", 3},
    {"\x95\x5c/x", 3},
    // Bytes outside the lead ranges are characters of their own: a
    // backslash after them is a separator.
    {"\x80\\x", 2},
    {"\xa0\\x", 2},
    {"\xb0\\x", 2},
    {"\xdf\\x", 2},
    {"\xfd\\x", 2},
    // A lead byte at the very end has no second byte to take.
    {"sub\\\x95", 4},
    // The second byte of one character is never the lead of the next.
    {"\x95\x95\x5c", 3},
    {"\x95\x95\x95\x5c", 0},
};

}  // namespace

int main() {
    int failed = 0;
    for (const dir_case& c : dir_cases) {
        size_t got = os_dir_len(c.name);
        if (got != c.dir) {
            std::string line = "os_dir_len(\"" + shown(c.name) + "\") is " + std::to_string(got) + ", not " +
                               std::to_string(c.dir) + "\n";
            std::fputs(line.c_str(), stdout);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
