// A name's folder by each system's rules. No system call, so one file for
// both, which the tests' in-memory file system links as well.
#include "platform/platform.h"

size_t os_dir_len(const char* name) {
    size_t len = 0;
    for (size_t i = 0; name[i]; ++i) {
#if defined(_WIN32)
        // Under code page 932 a second byte may be 0x5C, the backslash.
        if (sjis_lead_byte(static_cast<unsigned char>(name[i])) && name[i + 1]) {
            ++i;
            continue;
        }
        if (name[i] == '\\' || name[i] == ':') len = i + 1;
#endif
        if (name[i] == '/') len = i + 1;
    }
    return len;
}
