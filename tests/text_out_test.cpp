#include "text/text_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string contents(const char* path) {
    std::string data;
    if (FILE* f = std::fopen(path, "rb")) {
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, got);
        std::fclose(f);
    }
    return data;
}

// Lent bytes must be out before text_out_return ends, whatever the number
// of pieces before them and wherever the lent piece falls among them; both
// when they are lent as they are (lend_min 1) and when they are short
// enough to be copied (the target's own lend_min).
TEST(TextOut, WritesLentBytesBeforeTheyAreReturned) {
    char path[] = "/tmp/tagferry-text-out-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    for (int round = 0; round < 400; round += 2) {
        const int pieces = round % 200 + 1;
        ASSERT_EQ(ftruncate(fd, 0), 0);
        ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
        text_out out;
        text_out_open(&out, dup(fd));
        if (round < 200) out.lend_min = 1;
        std::string want;
        std::string lent[200];
        // Lent and owned pieces by turns, so that none of them merge; the
        // last one is lent, as at the end of an input block.
        for (int i = 0; i < pieces; ++i) {
            if (i % 2 == 0) {
                lent[i] = "lent" + std::to_string(i) + "\r\n";
                ASSERT_TRUE(text_out_lend(&out, lent[i].data(), lent[i].size()));
                want += lent[i];
            } else {
                std::string own = "own" + std::to_string(i);
                ASSERT_TRUE(text_out_put(&out, own.data(), own.size(), true));
                want += own + "\r\n";
            }
        }
        ASSERT_TRUE(text_out_return(&out));
        for (std::string& s : lent) s.assign(s.size(), '#');
        ASSERT_TRUE(text_out_close(&out, false));
        EXPECT_EQ(contents(path), want) << pieces << " pieces, lend_min " << out.lend_min;
    }
    close(fd);
    unlink(path);
}

TEST(TextOut, TextLineFeedsBecomeCrLf) {
    char path[] = "/tmp/tagferry-text-out-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    text_out out;
    text_out_open(&out, fd);
    const char text[] = "a\nb\r\n\nc";
    ASSERT_TRUE(text_out_text(&out, text, sizeof text - 1));
    ASSERT_TRUE(text_out_close(&out, false));
    EXPECT_EQ(contents(path), "a\r\nb\r\r\n\r\nc");
    unlink(path);
}

}  // namespace
