// The user's locale (locale.cpp, locale_posix.cpp, locale_win32.cpp).
#pragma once

// The set in which the user reads the program's texts in words (--help,
// the reasons on standard error): ascii is English, the others Japanese in
// that set. Japanese where the locale's language is Japanese and its set
// can show it, English everywhere else. POSIX: the messages' locale
// (LC_ALL, LC_MESSAGES, LANG) decides C (English) or its language, then
// LANGUAGE as gettext reads it (japanese_in_list); LC_CTYPE's codeset the
// set. Win32: the console's code page, else the ANSI one, 932 alone
// Shift_JIS, and LANGUAGE as on POSIX. Nothing else the program does is
// changed by asking.
enum class os_charset { ascii, utf8, sjis, eucjp };
os_charset os_user_charset();

// A locale or language name that is Japanese: "ja", then its end, '_', '.' or '@'.
bool is_japanese_name(const char* name, const char* end = nullptr);
// LANGUAGE, a colon list, as gettext takes it where the locale is not C:
// the first entry that has the program's texts decides, Japanese ("ja...")
// or English ("en...", or "C", which gettext shows untranslated); where no
// entry does, gettext shows the texts untranslated too, which is English.
// `japanese` is left alone where the list is unset or empty.
void japanese_in_list(const char* list, bool* japanese);
