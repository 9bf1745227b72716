// The command line: the arguments, the program's texts and diagnostics,
// the files opened by name, and the one exit path.
#pragma once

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
// Prints the message as report does and ends the run with status 1 through
// the exit path.
[[noreturn]] void fatal(const char* format, ...);
// Prints the usage text and ends the run with status 1.
[[noreturn]] void usage_exit();
// --help: the usage text and a line for each option, in the user's locale
// (os_user_charset: Shift_JIS, UTF-8 or English). --version: the name and
// version, the copyright and the license. Both end their lines as the
// platform's text files do, and the run with status 0, or 1 when standard
// output fails.
[[noreturn]] void help_exit();
[[noreturn]] void version_exit();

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

// The whole run of the program for its arguments; returns the exit status.
int run(int argc, char** argv);
