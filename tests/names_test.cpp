#include "cli/in_place.h"

#include <gtest/gtest.h>

namespace {

struct NamesCase {
    const char* a;
    const char* b;
    bool equal;
};

TEST(NamesEqual, FoldsOnlySingleByteAsciiLetters) {
    const NamesCase cases[] = {
        {"in.txt", "in.txt", true},
        {"in.txt", "IN.TXT", true},
        {"Sub\\Log.Txt", "sub\\log.txt", true},
        {"", "", true},
        {"in.txt", "in.tx", false},
        {"in.tx", "in.txt", false},
        {"a\\b", "a/b", false},
        {"./in.txt", "in.txt", false},
        {"[x]", "{x}", false},  // 0x5b..0x5d and 0x7b..0x7d are no letters
        {"@", "`", false},
        {"z", "Z", true},
        {"az", "AZ", true},
        {"Z", "z\x7b", false},
        // The second byte of a double-byte character is taken as it is:
        // ロ グ against ロ バ, ア against ヂ.
        {"\x83\x8d\x83\x4f.txt", "\x83\x8d\x83\x6f.txt", false},
        {"\x83\x41.log", "\x83\x61.log", false},
        {"\x81\x61", "\x81\x41", false},
        {"\x9f\x61", "\x9f\x41", false},  // the top of the first lead range
        {"\xe0\x61", "\xe0\x41", false},
        {"\xfc\x7a", "\xfc\x5a", false},
        {"\x83\x41", "\x83\x42", false},
        {"\xe0", "\xc0", false},
        // Letters after a double-byte character still fold; bytes outside
        // the lead ranges start no character.
        {"\x83\x8d\x83\x4f" "a.txt", "\x83\x8d\x83\x4f" "A.TXT", true},
        {"\x80\x61", "\x80\x41", true},
        {"\xa0\x61", "\xa0\x41", true},
        {"\xfd\x61", "\xfd\x41", true},
        // A lead byte at the end has no second byte to take.
        {"a\x83", "A\x83", true},
        {"\x83", "\x83\x41", false},
    };
    for (const NamesCase& c : cases) {
        EXPECT_EQ(names_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(names_equal(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

}  // namespace
