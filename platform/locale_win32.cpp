// The user's character set, from the console's code page or the ANSI one.
#include "platform/win32.h"

os_charset os_user_charset() {
    // Where no console is attached, the text goes where the ANSI code page is read.
    UINT cp = GetConsoleOutputCP();
    if (cp == 0) cp = GetACP();
    return cp == 932 ? os_charset::sjis : os_charset::ascii;
}
