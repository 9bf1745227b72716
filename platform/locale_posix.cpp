// The user's language and character set, from the locale's variables and codeset.
#include "platform/platform.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <langinfo.h>

namespace {

// The first of the variables that is set and not empty, as setlocale reads them.
const char* first_set(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const char* v = getenv(n);
        if (v && *v) return v;
    }
    return nullptr;
}

bool is_c_locale(const char* name) {
    for (const char* c : {"C", "POSIX"}) {
        size_t n = std::strlen(c);
        if (std::strncmp(name, c, n) == 0 && (name[n] == '\0' || name[n] == '.' || name[n] == '@')) return true;
    }
    return false;
}

// A codeset's name as the C libraries and locale names spell it:
// case, '-' and '_' do not count.
os_charset charset_named(const char* codeset) {
    char key[32];
    size_t n = 0;
    for (const char* p = codeset; *p && *p != '@' && n + 1 < sizeof key; ++p) {
        if (*p == '-' || *p == '_') continue;
        key[n++] = static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
    }
    key[n] = '\0';
    if (std::strcmp(key, "utf8") == 0) return os_charset::utf8;
    if (std::strcmp(key, "eucjp") == 0 || std::strcmp(key, "ujis") == 0) return os_charset::eucjp;
    for (const char* s : {"sjis", "shiftjis", "cp932", "windows31j", "mskanji", "pck"}) {
        if (std::strcmp(key, s) == 0) return os_charset::sjis;
    }
    return os_charset::ascii;
}

}  // namespace

os_charset os_user_charset() {
    const char* messages = first_set({"LC_ALL", "LC_MESSAGES", "LANG"});
    if (!messages || is_c_locale(messages)) return os_charset::ascii;
    bool japanese = is_japanese_name(messages);
    japanese_in_list(getenv("LANGUAGE"), &japanese);
    if (!japanese) return os_charset::ascii;
    // The codeset is asked of the C library and the C locale put back at
    // once, so that no other call of the program ever sees a locale.
    if (setlocale(LC_CTYPE, "")) {
        os_charset set = charset_named(nl_langinfo(CODESET));
        (void)setlocale(LC_CTYPE, "C");
        return set;
    }
    // A locale named but not installed: its name's codeset, as a terminal set
    // up for it shows.
    const char* ctype = first_set({"LC_ALL", "LC_CTYPE", "LANG"});
    const char* dot = ctype ? std::strchr(ctype, '.') : nullptr;
    return dot ? charset_named(dot + 1) : os_charset::ascii;
}
