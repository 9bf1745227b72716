// The command line: the arguments, the program's texts and diagnostics,
// the files opened by name, and the one exit path.
#pragma once

#include "platform/platform.h"

#include <cstddef>

struct text_out;

// Shift_JIS texts of the program, the same in every locale. Each brings
// its own final line feed; "%s" is the only conversion.
extern const char msg_bad_option[];       // オプションがおかしい(%s)
extern const char msg_too_many_files[];   // ファイル名が多すぎる
extern const char msg_cannot_open[];      // ファイル %s をオープンできません
extern const char msg_cannot_write[];     // ファイル %s に書き込めません
extern const char msg_cannot_read[];      // ファイル %s を読み込めません
extern const char msg_cannot_read_stdin[];  // 標準入力を読み込めません
extern const char msg_cannot_rename[];    // ファイル %s を %s に名前変更できません
extern const char msg_no_temp_file[];     // 一時ファイルを作成できません
extern const char msg_cannot_remove[];    // ファイル %s を削除できません
extern const char msg_cannot_replace[];   // ファイル %s を置換できません

// Prints the message on standard output. Every "%s" takes the next
// argument, written as it is; nothing else in the format is special.
void report(const char* format, ...);
struct why_said;
// Prints the message as report does, its "%s" (if any) the name, says its
// reason on standard error (say_why) and ends the run with status 1 through
// the exit path.
[[noreturn]] void fatal(const char* format, const char* name, const why_said& reason);
// Prints the usage text and ends the run with status 1.
[[noreturn]] void usage_exit();
// --help: the usage text and a line for each option, in the user's locale
// (user_texts: English, or Japanese in Shift_JIS, UTF-8 or EUC-JP). --version: the name and
// version, the copyright and the license. Both end their lines as the
// platform's text files do, and the run with status 0, or 1 when standard
// output fails.
[[noreturn]] void help_exit();
[[noreturn]] void version_exit();

// ---- Standard error ------------------------------------------------------------
// Each failure's reason, once, in the user's language (user_texts): the
// program's name, the user's own names and the system's reason, as GNU tools
// say it (why.cpp). Standard output's texts stay as they are beside it.
enum class why {
    bad_option,     // 1: the option; the way to --help follows
    extra_name,     // 1: the second file name; the way to --help follows
    try_help,
    cannot_open,    // 1: the file
    cannot_read,    // 1: the input
    cannot_write,   // 1: the output
    read_stdin,
    write_stdout,
    same_as_input,  // 1: the output, which is the file read (standard input, or the input)
    // In place: 1 is always the input.
    no_temp_name,
    not_regular,
    create_temp,    // 2: the temporary file
    write_temp,     // 2: the temporary file
    place,
    copy,           // 2: the temporary file
    keep_previous,
    keep_older,     // 2: the backup
    make_backup,    // 2: the backup
    replace_input,
    input_changed,
    not_removed,    // 2: the name left
    not_put_back,   // 2: where the older backup is, 3: its name
};
// "1", "2", "3": the names; error: the system's code (os_last_error), 0 for
// none. An empty name shows as two quotes.
void say_why(why w, int error, const char* a, const char* b = nullptr, const char* c = nullptr);
// A reason to say, for fatal.
struct why_said {
    why w;
    int error;
    const char* a;
    const char* b = nullptr;
};
// The same from an interrupt handler: a line of its own and only
// async-signal-safe calls, a reason without words of its own said by its
// number. In English until user_texts has been asked.
void say_why_now(why w, int error, const char* a, const char* b = nullptr, const char* c = nullptr);
// The set of the texts asked for by name and of standard error's lines:
// ascii (English), or Japanese in UTF-8, Shift_JIS or EUC-JP. The locale is
// asked once.
os_charset user_texts();
// A Shift_JIS text of the program in the user's set, converted only to
// EUC-JP; the bytes written to `to`, cut at `size`.
size_t program_text_in_user_set(const char* sjis, char* to, size_t size);
// Writes out what standard output holds, if it was ever opened.
void std_out_settle();

// Only the 26 ASCII letters fold; no locale plays a part.
inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// ---- The exit path ------------------------------------------------------------
// Every run ends here: it writes out standard output and the named output
// file, whatever the status, so that a diagnostic is seen and the lines
// converted before a fatal stop are kept; a failed run undoes the in-place
// replacement under way (its room's own clean-up), so that nothing it made
// outlives it.

// Standard output as a text stream, opened on first use.
text_out* std_out();
// The named output file that the exit path writes out (null: none).
void exit_keep_output(text_out* out);
[[noreturn]] void exit_process(int status);
// Ends the run with status 1 after a failed write of standard output, the
// reason said unless the reader went away (it asked for no more, as a
// signal would have said) or standard output was closed from the start.
[[noreturn]] void std_out_failed(int error);

// The whole run of the program for its arguments; returns the exit status.
int run(int argc, char** argv);
