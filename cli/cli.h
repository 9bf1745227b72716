// The command-line front end: diagnostics, the usage text, and in-place
// replacement of the input file.
#pragma once

// Shift_JIS texts of the program. Each brings its own final line feed;
// "%s" is the only conversion.
extern const char msg_bad_option[];       // オプションがおかしい(%s)
extern const char msg_too_many_files[];   // ファイル名が多すぎる
extern const char msg_cannot_open[];      // ファイル %s をオープンできません
extern const char msg_cannot_write[];     // ファイル %s に書き込めません
extern const char msg_cannot_read[];      // ファイル %s を読み込めません
extern const char msg_cannot_read_stdin[];  // 標準入力を読み込めません
extern const char msg_cannot_rename[];    // ファイル %s を %s に名前変更できません
extern const char msg_no_temp_file[];     // 一時ファイルを作成できません

// Prints the message on standard output and ends the run with status 1
// through the exit path, which writes out every open output first.
[[noreturn]] void fatal(const char* format, ...);
// Prints the usage text and ends the run with status 1.
[[noreturn]] void usage_exit();

// Writes the next free temporary name ("TMP<n>.$$$", in the current
// directory) into buf, which holds at least 13 bytes, and returns it; null
// when every one of the 65535 names is taken.
char* make_temp_name(char* buf);

// The names compare equal with only the ASCII letters a to z folded.
bool names_equal(const char* a, const char* b);

// The whole run of the program for its arguments; returns the exit status.
int run(int argc, char** argv);
