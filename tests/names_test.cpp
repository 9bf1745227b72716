#include "cli/in_place.h"

#include <gtest/gtest.h>

namespace {

struct NamesCase {
    const char* a;
    const char* b;
    bool equal;
};

TEST(NamesEqual, FoldsOnlyAsciiLetters) {
    const NamesCase cases[] = {
        {"in.txt", "in.txt", true},
        {"in.txt", "IN.TXT", true},
        {"z", "Z", true},
        {"Sub\\Log.Txt", "sub\\log.txt", true},
        {"", "", true},
        {"in.txt", "in.tx", false},
        {"in.tx", "in.txt", false},
        {"a\\b", "a/b", false},
        {"./in.txt", "in.txt", false},
        {"[x]", "{x}", false},  // 0x5b..0x5d and 0x7b..0x7d are no letters
        {"@", "`", false},
        // Bytes of a double-byte character fold like any other byte.
        {"\x83\x61", "\x83\x41", true},
        {"\x83\x41", "\x83\x42", false},
        {"\xe0", "\xc0", false},
    };
    for (const NamesCase& c : cases) {
        EXPECT_EQ(names_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(names_equal(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

}  // namespace
