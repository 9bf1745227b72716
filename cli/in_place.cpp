#include "cli/cli.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

char* make_temp_name(char* buf) {
    static uint16_t counter = 0;
    for (unsigned tries = 0; tries < 65535; ++tries) {
        if (++counter == 0) counter = 1;
        // At most "TMP65535.$$$": it always fits.
        (void)std::snprintf(buf, 13, "TMP%u.$$$", static_cast<unsigned>(counter));
        if (!file_exists(buf)) return buf;
    }
    return nullptr;
}

bool names_equal(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (fold(*a) != fold(*b)) return false;
        if (*a == '\0') return true;
    }
}
