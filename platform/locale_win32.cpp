// The user's language and character set, from the console's code page or
// the ANSI one, and LANGUAGE.
#include "platform/win32.h"

#include <cstdlib>

os_charset os_user_charset() {
    // Where no console is attached, the text goes where the ANSI code page is read.
    UINT cp = GetConsoleOutputCP();
    if (cp == 0) cp = GetACP();
    if (cp != 932) return os_charset::ascii;
    bool japanese = true;
    japanese_in_list(std::getenv("LANGUAGE"), &japanese);
    return japanese ? os_charset::sjis : os_charset::ascii;
}
