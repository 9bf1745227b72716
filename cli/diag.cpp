#include "cli/cli.h"
#include "cli/in_place.h"
#include "text/text_stream.h"

#include <cstdarg>
#include <cstring>

// Every program text as its bytes: ASCII characters as they are, every byte
// of a Japanese character one \xNN escape, so that no source or compiler
// encoding can change them and they read as the tests' copies do.
namespace {

// The usage text (-?, and --help in Shift_JIS), and --help's line for each option.
const char usage_text[] =
    "usage>Tagferry [-opts] [infile]   // Jul 27 2003  by Ombrel\n"
    // bcc32 が出力したエラーメッセージを標準入力(infileが指定されれば
    "bcc32 \x82\xaa\x8f\x6f\x97\xcd\x82\xb5\x82\xbd\x83\x47\x83\x89\x81\x5b\x83\x81\x83\x62\x83\x5a"
    "\x81\x5b\x83\x57\x82\xf0\x95\x57\x8f\x80\x93\xfc\x97\xcd(infile\x82\xaa\x8e\x77\x92\xe8\x82\xb3"
    "\x82\xea\x82\xea\x82\xce\n"
    // ファイル読込)し、秀丸エディタでタグジャンプできる形（というか
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x93\xc7\x8d\x9e)\x82\xb5\x81\x41\x8f\x47\x8a\xdb\x83\x47"
    "\x83\x66\x83\x42\x83\x5e\x82\xc5\x83\x5e\x83\x4f\x83\x57\x83\x83\x83\x93\x83\x76\x82\xc5\x82\xab"
    "\x82\xe9\x8c\x60\x81\x69\x82\xc6\x82\xa2\x82\xa4\x82\xa9\n"
    // 一般的?なタグファイル形式)に変えて標準出力する
    "\x88\xea\x94\xca\x93\x49?\x82\xc8\x83\x5e\x83\x4f\x83\x74\x83\x40\x83\x43\x83\x8b\x8c\x60"
    "\x8e\xae)\x82\xc9\x95\xcf\x82\xa6\x82\xc4\x95\x57\x8f\x80\x8f\x6f\x97\xcd\x82\xb7\x82\xe9\n"
    //  -o[FILE]  標準出力でなく FILE に吐き出す.
    " -o[FILE]  \x95\x57\x8f\x80\x8f\x6f\x97\xcd\x82\xc5\x82\xc8\x82\xad FILE \x82\xc9\x93\x66"
    "\x82\xab\x8f\x6f\x82\xb7.\n";
const char help_text[] =
    "\n"
    //  -?          使い方を表示する (終了ステータス 1)
    " -?          \x8e\x67\x82\xa2\x95\xfb\x82\xf0\x95\x5c\x8e\xa6\x82\xb7\x82\xe9 (\x8f\x49\x97\xb9"
    "\x83\x58\x83\x65\x81\x5b\x83\x5e\x83\x58 1)\n"
    //  -o[FILE]    標準出力でなく FILE に吐き出す (-o と FILE の間に空白なし)
    " -o[FILE]    \x95\x57\x8f\x80\x8f\x6f\x97\xcd\x82\xc5\x82\xc8\x82\xad FILE \x82\xc9\x93\x66"
    "\x82\xab\x8f\x6f\x82\xb7 (-o \x82\xc6 FILE \x82\xcc\x8a\xd4\x82\xc9\x8b\xf3\x94\x92\x82\xc8"
    "\x82\xb5)\n"
    //  -o          infile を変換してその場で置き換える (元は infile.bak に残す)
    " -o          infile \x82\xf0\x95\xcf\x8a\xb7\x82\xb5\x82\xc4\x82\xbb\x82\xcc\x8f\xea\x82\xc5"
    "\x92\x75\x82\xab\x8a\xb7\x82\xa6\x82\xe9 (\x8c\xb3\x82\xcd infile.bak \x82\xc9\x8e\x63\x82\xb7)"
    "\n"
    //              tagferry -o out.tag は out.tag をその場で変換する
    "             tagferry -o out.tag \x82\xcd out.tag \x82\xf0\x82\xbb\x82\xcc\x8f\xea\x82\xc5"
    "\x95\xcf\x8a\xb7\x82\xb7\x82\xe9\n"
    //  --help      この説明を表示する
    " --help      \x82\xb1\x82\xcc\x90\xe0\x96\xbe\x82\xf0\x95\x5c\x8e\xa6\x82\xb7\x82\xe9\n"
    //  --version   バージョンと著作権を表示する
    " --version   \x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93\x82\xc6\x92\x98\x8d\xec\x8c\xa0\x82\xf0"
    "\x95\x5c\x8e\xa6\x82\xb7\x82\xe9\n";
#if defined(_WIN32)
const char help_text_windows[] =
    //  /?          --help と同じ
    " /?          --help \x82\xc6\x93\xaf\x82\xb6\n";
#endif

#if !defined(_WIN32)
// The same in UTF-8, for a Japanese UTF-8 locale.
const char usage_text_utf8[] =
    "usage>Tagferry [-opts] [infile]   // Jul 27 2003  by Ombrel\n"
    // bcc32 が出力したエラーメッセージを標準入力(infileが指定されれば
    "bcc32 \xe3\x81\x8c\xe5\x87\xba\xe5\x8a\x9b\xe3\x81\x97\xe3\x81\x9f\xe3\x82\xa8\xe3\x83\xa9\xe3"
    "\x83\xbc\xe3\x83\xa1\xe3\x83\x83\xe3\x82\xbb\xe3\x83\xbc\xe3\x82\xb8\xe3\x82\x92\xe6\xa8\x99\xe6"
    "\xba\x96\xe5\x85\xa5\xe5\x8a\x9b(infile\xe3\x81\x8c\xe6\x8c\x87\xe5\xae\x9a\xe3\x81\x95\xe3\x82"
    "\x8c\xe3\x82\x8c\xe3\x81\xb0\n"
    // ファイル読込)し、秀丸エディタでタグジャンプできる形（というか
    "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe8\xaa\xad\xe8\xbe\xbc)\xe3\x81\x97\xe3\x80"
    "\x81\xe7\xa7\x80\xe4\xb8\xb8\xe3\x82\xa8\xe3\x83\x87\xe3\x82\xa3\xe3\x82\xbf\xe3\x81\xa7\xe3\x82"
    "\xbf\xe3\x82\xb0\xe3\x82\xb8\xe3\x83\xa3\xe3\x83\xb3\xe3\x83\x97\xe3\x81\xa7\xe3\x81\x8d\xe3\x82"
    "\x8b\xe5\xbd\xa2\xef\xbc\x88\xe3\x81\xa8\xe3\x81\x84\xe3\x81\x86\xe3\x81\x8b\n"
    // 一般的?なタグファイル形式)に変えて標準出力する
    "\xe4\xb8\x80\xe8\x88\xac\xe7\x9a\x84?\xe3\x81\xaa\xe3\x82\xbf\xe3\x82\xb0\xe3\x83\x95\xe3\x82"
    "\xa1\xe3\x82\xa4\xe3\x83\xab\xe5\xbd\xa2\xe5\xbc\x8f)\xe3\x81\xab\xe5\xa4\x89\xe3\x81\x88\xe3"
    "\x81\xa6\xe6\xa8\x99\xe6\xba\x96\xe5\x87\xba\xe5\x8a\x9b\xe3\x81\x99\xe3\x82\x8b\n"
    //  -o[FILE]  標準出力でなく FILE に吐き出す.
    " -o[FILE]  \xe6\xa8\x99\xe6\xba\x96\xe5\x87\xba\xe5\x8a\x9b\xe3\x81\xa7\xe3\x81\xaa\xe3\x81\x8f "
    "FILE \xe3\x81\xab\xe5\x90\x90\xe3\x81\x8d\xe5\x87\xba\xe3\x81\x99.\n";
const char help_text_utf8[] =
    "\n"
    //  -?          使い方を表示する (終了ステータス 1)
    " -?          \xe4\xbd\xbf\xe3\x81\x84\xe6\x96\xb9\xe3\x82\x92\xe8\xa1\xa8\xe7\xa4\xba\xe3\x81"
    "\x99\xe3\x82\x8b (\xe7\xb5\x82\xe4\xba\x86\xe3\x82\xb9\xe3\x83\x86\xe3\x83\xbc\xe3\x82\xbf\xe3"
    "\x82\xb9 1)\n"
    //  -o[FILE]    標準出力でなく FILE に吐き出す (-o と FILE の間に空白なし)
    " -o[FILE]    \xe6\xa8\x99\xe6\xba\x96\xe5\x87\xba\xe5\x8a\x9b\xe3\x81\xa7\xe3\x81\xaa\xe3\x81"
    "\x8f FILE \xe3\x81\xab\xe5\x90\x90\xe3\x81\x8d\xe5\x87\xba\xe3\x81\x99 (-o \xe3\x81\xa8 FILE "
    "\xe3\x81\xae\xe9\x96\x93\xe3\x81\xab\xe7\xa9\xba\xe7\x99\xbd\xe3\x81\xaa\xe3\x81\x97)\n"
    //  -o          infile を変換してその場で置き換える (元は infile.bak に残す)
    " -o          infile \xe3\x82\x92\xe5\xa4\x89\xe6\x8f\x9b\xe3\x81\x97\xe3\x81\xa6\xe3\x81\x9d\xe3"
    "\x81\xae\xe5\xa0\xb4\xe3\x81\xa7\xe7\xbd\xae\xe3\x81\x8d\xe6\x8f\x9b\xe3\x81\x88\xe3\x82\x8b ("
    "\xe5\x85\x83\xe3\x81\xaf infile.bak \xe3\x81\xab\xe6\xae\x8b\xe3\x81\x99)\n"
    //              tagferry -o out.tag は out.tag をその場で変換する
    "             tagferry -o out.tag \xe3\x81\xaf out.tag \xe3\x82\x92\xe3\x81\x9d\xe3\x81\xae\xe5"
    "\xa0\xb4\xe3\x81\xa7\xe5\xa4\x89\xe6\x8f\x9b\xe3\x81\x99\xe3\x82\x8b\n"
    //  --help      この説明を表示する
    " --help      \xe3\x81\x93\xe3\x81\xae\xe8\xaa\xac\xe6\x98\x8e\xe3\x82\x92\xe8\xa1\xa8\xe7\xa4"
    "\xba\xe3\x81\x99\xe3\x82\x8b\n"
    //  --version   バージョンと著作権を表示する
    " --version   \xe3\x83\x90\xe3\x83\xbc\xe3\x82\xb8\xe3\x83\xa7\xe3\x83\xb3\xe3\x81\xa8\xe8\x91"
    "\x97\xe4\xbd\x9c\xe6\xa8\xa9\xe3\x82\x92\xe8\xa1\xa8\xe7\xa4\xba\xe3\x81\x99\xe3\x82\x8b\n";
#endif

// The same in English, for every locale that is not Japanese or cannot show it.
const char usage_text_en[] =
    "usage>Tagferry [-opts] [infile]   // Jul 27 2003  by Ombrel\n"
    "Reads the error messages that bcc32 writes from standard input (from infile\n"
    "when one is named), turns them into a form that Hidemaru Editor can tag-jump\n"
    "to (a common tag-file form) and writes them to standard output.\n"
    " -o[FILE]  write to FILE instead of standard output.\n";
const char help_text_en[] =
    "\n"
    " -?          print the usage text (exit status 1)\n"
    " -o[FILE]    write to FILE instead of standard output (no blank between -o and FILE)\n"
    " -o          convert infile and replace it in place (the old text stays in infile.bak)\n"
    "             tagferry -o out.tag converts out.tag in place\n"
    " --help      print this help\n"
    " --version   print the version and the copyright\n";
#if defined(_WIN32)
const char help_text_windows_en[] =
    " /?          the same as --help\n";
#endif

// --version: the name and version, the copyright, then these lines.
const char version_license[] =
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace

const char msg_bad_option[] =
    // オプションがおかしい(%s)
    "\x83\x49\x83\x76\x83\x56\x83\x87\x83\x93\x82\xaa\x82\xa8\x82\xa9\x82\xb5\x82\xa2(%s)\n";
const char msg_too_many_files[] =
    // ファイル名が多すぎる
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xe9\n";
const char msg_cannot_open[] =
    // ファイル %s をオープンできません
    "\x83\x74\x83\x40\x83\x43\x83\x8b %s \x82\xf0\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab"
    "\x82\xdc\x82\xb9\x82\xf1\n";
const char msg_cannot_write[] =
    // ファイル %s に書き込めません
    "\x83\x74\x83\x40\x83\x43\x83\x8b %s \x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9"
    "\x82\xf1\n";
const char msg_cannot_read[] =
    // ファイル %s を読み込めません
    "\x83\x74\x83\x40\x83\x43\x83\x8b %s \x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9"
    "\x82\xf1\n";
const char msg_cannot_read_stdin[] =
    // 標準入力を読み込めません
    "\x95\x57\x8f\x80\x93\xfc\x97\xcd\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1"
    "\n";
const char msg_cannot_rename[] =
    // ファイル %s を %s に名前変更できません
    "\x83\x74\x83\x40\x83\x43\x83\x8b %s \x82\xf0 %s \x82\xc9\x96\xbc\x91\x4f\x95\xcf\x8d\x58\x82\xc5"
    "\x82\xab\x82\xdc\x82\xb9\x82\xf1\n";
const char msg_cannot_remove[] =
    // ファイル %s を削除できません
    "\x83\x74\x83\x40\x83\x43\x83\x8b %s \x82\xf0\x8d\xed\x8f\x9c\x82\xc5\x82\xab\x82\xdc\x82\xb9"
    "\x82\xf1\n";
const char msg_cannot_replace[] =
    // ファイル %s を置換できません
    "\x83\x74\x83\x40\x83\x43\x83\x8b %s \x82\xf0\x92\x75\x8a\xb7\x82\xc5\x82\xab\x82\xdc\x82\xb9"
    "\x82\xf1\n";
const char msg_no_temp_file[] =
    // 一時ファイルを作成できません
    "\x88\xea\x8e\x9e\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc"
    "\x82\xb9\x82\xf1\n";

namespace {

void print(const char* format, va_list args) {
    text_out* out = std_out();
    const char* p = format;
    while (const char* conv = std::strstr(p, "%s")) {
        text_out_text(out, p, static_cast<size_t>(conv - p));
        // The analyzer loses the caller's va_start (clang-tidy 14).
        // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
        const char* arg = va_arg(args, const char*);
        text_out_text(out, arg, std::strlen(arg));
        p = conv + 2;
    }
    text_out_text(out, p, std::strlen(p));
}

}  // namespace

void report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    print(format, args);
    va_end(args);
}

void fatal(const char* format, const char* name, const why_said& reason) {
    report(format, name);
    say_why(reason.w, reason.error, reason.a, reason.b);
    exit_process(1);
}

void usage_exit() {
    text_out_text(std_out(), usage_text, sizeof usage_text - 1);
    exit_process(1);
}

namespace {

// Texts asked for by name speak the user's locale and end their lines as the
// platform's text files do (LF, CR LF on Windows); they end the run with 0,
// or like any text on a failed standard output with 1.
[[noreturn]] void print_exit(const char* const texts[], size_t count) {
    text_out* out = std_out();
    bool ok = true;
    for (size_t i = 0; i < count && ok && texts[i]; ++i) {
        size_t n = std::strlen(texts[i]);
#if defined(_WIN32)
        ok = text_out_text(out, texts[i], n);
#else
        ok = text_out_put(out, texts[i], n, false);
#endif
    }
    if (ok && text_out_flush(out)) exit_process(0);
    std_out_failed(os_last_error());
}

}  // namespace

void help_exit() {
    const char* texts[3] = {usage_text_en, help_text_en, nullptr};
#if defined(_WIN32)
    texts[2] = help_text_windows_en;
    if (user_texts() == os_charset::sjis) {
        texts[0] = usage_text;
        texts[1] = help_text;
        texts[2] = help_text_windows;
    }
#else
    static char usage_eucjp[sizeof usage_text], help_eucjp[sizeof help_text];
    switch (user_texts()) {
    case os_charset::sjis:
        texts[0] = usage_text;
        texts[1] = help_text;
        break;
    case os_charset::utf8:
        texts[0] = usage_text_utf8;
        texts[1] = help_text_utf8;
        break;
    case os_charset::eucjp:
        // Two bytes a character in both sets: the same lengths.
        (void)program_text_in_user_set(usage_text, usage_eucjp, sizeof usage_eucjp - 1);
        (void)program_text_in_user_set(help_text, help_eucjp, sizeof help_eucjp - 1);
        texts[0] = usage_eucjp;
        texts[1] = help_eucjp;
        break;
    case os_charset::ascii:
        break;
    }
#endif
    print_exit(texts, 3);
}

// ASCII alone: the same in every locale.
void version_exit() {
    // tagferry <version>, then the copyright line of LICENSE
    static const char name_line[] = "tagferry " TAGFERRY_VERSION "\n";
    static const char copyright_line[] = TAGFERRY_COPYRIGHT "\n";
    static const char* const texts[] = {name_line, copyright_line, version_license};
    print_exit(texts, sizeof texts / sizeof texts[0]);
}

namespace {

text_out g_std_out;
bool g_std_out_open;
text_out* g_kept;

}  // namespace

text_out* std_out() {
    if (!g_std_out_open) {
        g_std_out_open = true;
        text_out_open(&g_std_out, os_stdout());
    }
    return &g_std_out;
}

void exit_keep_output(text_out* out) { g_kept = out; }

void std_out_settle() {
    if (g_std_out_open) (void)text_out_flush(&g_std_out);  // a failure shows at the exit path's flush
}

void std_out_failed(int error) {
    if (os_stdout() == no_handle) error = 0;  // closed from the start: no call failed
    if (os_reason_of(error) != os_reason::broken_pipe) say_why(why::write_stdout, error, nullptr);
    exit_process(1);
}

void exit_process(int status) {
    if (g_kept) text_out_flush(g_kept);
    if (g_std_out_open) text_out_flush(&g_std_out);
    // A replacement under way is undone by its room's own clean-up in there.
    os_exit(status);
}
