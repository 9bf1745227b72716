// The user's locale (locale_posix.cpp, locale_win32.cpp).
#pragma once

// The character set in which the user reads the texts asked for by name
// (--help, --version): Shift_JIS or UTF-8 where it can show Japanese, ascii
// (English) otherwise. POSIX: the messages' locale (LC_ALL, LC_MESSAGES,
// LANG) decides C or not, LC_CTYPE's codeset the set. Win32: the console's
// code page, else the ANSI one; 932 alone is Shift_JIS. Nothing else the
// program does is changed by asking.
enum class os_charset { ascii, utf8, sjis };
os_charset os_user_charset();
