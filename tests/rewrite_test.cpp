#include "convert/convert.h"
#include "sjis.h"
#include "text/scan_level.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using sjis::E;
using sjis::W;
using sjis::shown;
const std::string& FILE_JA = sjis::FILE_WORD;
const std::string& TEXT_JA = sjis::NIHONGO;

struct RewriteCase {
    const char* what;
    // Literals with an embedded NUL need the s suffix, or the string would end at the NUL. Some
    // literals are split in two because a hex or octal escape would otherwise swallow the digits
    // or letters a to f that follow it.
    std::string in;
    std::string out;  // empty: the line stays as it is
};

// Every kernel that this CPU can run.
std::vector<void (*)(char*, size_t)> kernels() {
    std::vector<void (*)(char*, size_t)> all = {rewrite_line_plain};
    // The levels build on each other, so level 2 runs all three kernels. The check has to guard
    // the call, since an instruction that the CPU lacks would end the whole test program, not fail
    // one case.
    if (scan_level() >= 1) all.push_back(rewrite_line_sse2);
    if (scan_level() >= 2) all.push_back(rewrite_line_avx2);
    return all;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RewriteCase; without it a case would print as raw bytes.
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.what; }

class RewriteLine : public testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteLine, GivesTheTagJumpFormOrLeavesTheLine) {
    const RewriteCase& c = GetParam();
    std::string line = c.in;
    rewrite_line(&line[0], line.size());
    const std::string& want = c.out.empty() ? c.in : c.out;
    EXPECT_EQ(shown(line), shown(want)) << c.what;
    EXPECT_EQ(line.size(), c.in.size());
}

// Each kernel as the scan of its level calls it: words, and SSE2 and AVX2
// where the CPU has them (rewrite_line above runs the one that this CPU
// picks).
TEST_P(RewriteLine, EveryKernelGivesTheSame) {
    const RewriteCase& c = GetParam();
    const std::string& want = c.out.empty() ? c.in : c.out;
    for (auto kernel : kernels()) {
        std::string line = c.in;
        kernel(&line[0], line.size());
        EXPECT_EQ(shown(line), shown(want)) << c.what;
    }
}

// The same lines 64 bytes and more long, which the vector kernels rewrite
// another way: a tail with a blank and no colon changes no case's outcome.
TEST_P(RewriteLine, EveryKernelGivesTheSameBeforeALongTail) {
    const RewriteCase& c = GetParam();
    const std::string tail = " " + std::string(70, 'u');
    const std::string want = (c.out.empty() ? c.in : c.out) + tail;
    for (auto kernel : kernels()) {
        std::string line = c.in + tail;
        kernel(&line[0], line.size());
        EXPECT_EQ(shown(line), shown(want)) << c.what;
    }
}

// The header is the prefix plus four bytes of any kind, and the byte after it is dropped as the
// separator, whatever it is. The location runs from there to the first colon that follows a blank.
// So in "21000 f.cpp 1:" the fifth digit is the separator and the location starts with the blank,
// while the colon of "C:\src" is passed over because no blank came before it. The shortest error
// that changes has 12 + 1 + 1 + 1 = 15 bytes.
const RewriteCase cases[] = {
    {"error line", E + "2100 sample.cpp 42: text\n", "sample.cpp 42:" + E + "2100: text\n"},
    {"warning line", W + "8100 sample.cpp 42: text\n", "sample.cpp 42:" + W + "8100: text\n"},
    {"no line feed", E + "2100 a.cpp 7: t", "a.cpp 7:" + E + "2100: t"},
    {"leading blank", " " + E + "2100 a.cpp 1: t\n", ""},
    {"lower-case e", "\x83\x47\x83\x89\x81\x5b\x20\x65" "2100 a.cpp 1: t\n", ""},
    {"lower-case w", "\x8c\x78\x8d\x90\x20\x77" "8100 a.cpp 1: t\n", ""},
    {"half-width katakana", "\xb4\xd7\xb0 E2100 a.cpp 1: t\n", ""},
    {"plain text", "Borland C++ 5.5.1 for Win32\n", ""},
    {"empty line", "", ""},
    {"no blank after the scan start", E + "2100 sample.cpp\n", ""},
    {"blank but no colon", E + "2100 sample.cpp 42 text\n", ""},
    {"error of 13 bytes", E + "2100\n", ""},
    {"prefix alone", E + "\n", ""},
    {"shorter than the prefix", E.substr(0, 5), ""},
    {"warning of 11 bytes", W + "8100\n", ""},
    {"shortest error rewritten", E + "2100x :", " :" + E + "2100:"},
    {"shortest warning rewritten", W + "8100x :", " :" + W + "8100:"},
    {"file name with blanks", E + "2100 my file.cpp 42: t\n", "my file.cpp 42:" + E + "2100: t\n"},
    {"drive letter", E + "2100 C:\\src\\a.cpp 42: t\n", "C:\\src\\a.cpp 42:" + E + "2100: t\n"},
    {"drive letter and blanks", W + "8004 C:\\My Files\\a.cpp 42: t\n",
     "C:\\My Files\\a.cpp 42:" + W + "8004: t\n"},
    {"colon after the first blank", E + "2100 my file:x.cpp 42: t\n", "my file:" + E + "2100:x.cpp 42: t\n"},
    {"five-digit code", E + "21000 f.cpp 1: t\n", " f.cpp 1:" + E + "2100: t\n"},
    {"three-digit code", E + "210 f.cpp 1: t\n", ".cpp 1:" + E + "210 : t\n"},
    {"Shift_JIS name and text", E + "2100 " + FILE_JA + ".cpp 4: " + TEXT_JA + "\n",
     FILE_JA + ".cpp 4:" + E + "2100: " + TEXT_JA + "\n"},
    {"full-width blank and colon are neither", W + "8100 a\x81\x40" "b\x81\x46" "c 9: t\n",
     "a\x81\x40" "b\x81\x46" "c 9:" + W + "8100: t\n"},
    {"NUL in the code", E + "21\0" "0 a.cpp 1: t\n"s, "a.cpp 1:" + E + "21\0" "0: t\n"s},
    {"NUL as the separator", E + "2100\0a.cpp 1: t\n"s, "a.cpp 1:" + E + "2100: t\n"},
    {"NUL in the file name", W + "8100 a\0b.cpp 1: t\n"s, "a\0b.cpp 1:"s + W + "8100: t\n"},
    {"NUL in the text", E + "2100 a.cpp 1: t\0u\n"s, "a.cpp 1:" + E + "2100: t\0u\n"s},
    {"percent signs", E + "2100 %s.cpp 1: %d%n\n", "%s.cpp 1:" + E + "2100: %d%n\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RewriteLine, testing::ValuesIn(cases));

// Every location length up to past two vector looks, its blank first,
// in the middle and last, the colon at the line's end or before more text:
// the move and the searches take other steps at 8, 16, 32 and 64 bytes.
TEST(RewriteLineLengths, EveryKernelMovesEveryLength) {
    for (const std::string& header : {E + "2100", W + "8100"}) {
        for (size_t n = 1; n <= 140; ++n) {
            for (size_t blank : {size_t{0}, n / 2, n - 1}) {
                // Bytes that differ from their neighbours: a byte left unmoved shows.
                std::string location(n, 'a');
                for (size_t i = 0; i < n; ++i) location[i] = static_cast<char>('a' + i % 26);
                location[blank] = ' ';
                for (const std::string& tail : {std::string(), std::string(" t"), " " + std::string(70, 'u') + "\n"}) {
                    const std::string in = header + " " + location + ":" + tail;
                    const std::string want = location + ":" + header + ":" + tail;
                    for (auto kernel : kernels()) {
                        std::string line = in;
                        kernel(&line[0], line.size());
                        ASSERT_EQ(shown(line), shown(want)) << "location of " << n << " bytes, blank at " << blank;
                    }
                }
            }
        }
    }
}

TEST(RewriteLineBounds, NeverLooksPastTheLength) {
    // The bytes after the line would complete it; they must not count.
    std::string buffer = E + "2100 a.cpp 1: t\n";
    // These 18 bytes hold no blank after the separator and no colon; the " 1:" just behind them
    // would supply both.
    const size_t len = (E + "2100 a.cpp").size();
    const std::string before = buffer;
    rewrite_line(&buffer[0], len);
    EXPECT_EQ(buffer, before);

    std::string shorter = E + "21" + "00 b.cpp 2: u\n";
    rewrite_line(&shorter[0], E.size() + 4);  // exactly the header
    EXPECT_EQ(shorter, E + "2100 b.cpp 2: u\n");
}

TEST(RewriteLineBounds, OnlyBytesBeforeTheEndColonMove) {
    std::string line = E + "2100 x.cpp 10: " + std::string(3000, 'z') + "\n";
    // The first colon is the one that ends the location, at 12 + 1 + 8 = 21. It keeps that index,
    // because the new colon takes the room of the dropped separator.
    const std::string tail = line.substr(line.find(':'));
    rewrite_line(&line[0], line.size());
    EXPECT_EQ(line.substr(0, 9), "x.cpp 10:");
    EXPECT_EQ(line.substr(9, 12), E + "2100");
    EXPECT_EQ(line.substr(21), tail);
}

}  // namespace
