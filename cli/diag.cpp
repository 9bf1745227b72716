#include "cli/cli.h"
#include "text/text_stream.h"

#include <cstdarg>
#include <cstring>

// The texts are Shift_JIS bytes, spelt as escapes so that no source or
// compiler encoding can change them.
namespace {

const char usage_text[] =
    "usage>Tagferry [-opts] [infile]   // Jul 27 2003  by Ombrel\x0a"  // usage>Tagferry [-opts] [infile]   // Jul 27 2003  by Ombrel
    "bcc32 \x82\xaa\x8fo\x97\xcd\x82\xb5\x82\xbd\x83G\x83\x89\x81[\x83\x81\x83\x62\x83Z\x81[\x83W\x82\xf0\x95W\x8f\x80\x93\xfc\x97\xcd(infile\x82\xaa\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xea\x82\xce\x0a"  // bcc32 が出力したエラーメッセージを標準入力(infileが指定されれば
    "\x83t\x83@\x83\x43\x83\x8b\x93\xc7\x8d\x9e)\x82\xb5\x81\x41\x8fG\x8a\xdb\x83G\x83\x66\x83\x42\x83^\x82\xc5\x83^\x83O\x83W\x83\x83\x83\x93\x83v\x82\xc5\x82\xab\x82\xe9\x8c`\x81i\x82\xc6\x82\xa2\x82\xa4\x82\xa9\x0a"  // ファイル読込)し、秀丸エディタでタグジャンプできる形（というか
    "\x88\xea\x94\xca\x93I\x3f\x82\xc8\x83^\x83O\x83t\x83@\x83\x43\x83\x8b\x8c`\x8e\xae)\x82\xc9\x95\xcf\x82\xa6\x82\xc4\x95W\x8f\x80\x8fo\x97\xcd\x82\xb7\x82\xe9\x0a"  // 一般的?なタグファイル形式)に変えて標準出力する
    " -o[FILE]  \x95W\x8f\x80\x8fo\x97\xcd\x82\xc5\x82\xc8\x82\xad FILE \x82\xc9\x93\x66\x82\xab\x8fo\x82\xb7.\x0a"  //  -o[FILE]  標準出力でなく FILE に吐き出す.
    ;

}  // namespace

// オプションがおかしい(%s)
const char msg_bad_option[] = "\x83I\x83v\x83V\x83\x87\x83\x93\x82\xaa\x82\xa8\x82\xa9\x82\xb5\x82\xa2(%s)\x0a";
// ファイル名が多すぎる
const char msg_too_many_files[] = "\x83t\x83@\x83\x43\x83\x8b\x96\xbc\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xe9\x0a";
// ファイル %s をオープンできません
const char msg_cannot_open[] = "\x83t\x83@\x83\x43\x83\x8b %s \x82\xf0\x83I\x81[\x83v\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x0a";
// ファイル %s に書き込めません
const char msg_cannot_write[] = "\x83t\x83@\x83\x43\x83\x8b %s \x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x0a";
// ファイル %s を読み込めません
const char msg_cannot_read[] = "\x83t\x83@\x83\x43\x83\x8b %s \x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x0a";
// 標準入力を読み込めません
const char msg_cannot_read_stdin[] = "\x95W\x8f\x80\x93\xfc\x97\xcd\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x0a";
// ファイル %s を %s に名前変更できません
const char msg_cannot_rename[] = "\x83t\x83@\x83\x43\x83\x8b %s \x82\xf0 %s \x82\xc9\x96\xbc\x91O\x95\xcf\x8dX\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x0a";
// ファイル %s を削除できません
const char msg_cannot_remove[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x20\x25\x73\x20\x82\xf0\x8d\xed\x8f\x9c\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x0a";
// ファイル %s を置換できません
const char msg_cannot_replace[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x20\x25\x73\x20\x82\xf0\x92\x75\x8a\xb7\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x0a";
// 一時ファイルを作成できません
const char msg_no_temp_file[] = "\x88\xea\x8e\x9e\x83t\x83@\x83\x43\x83\x8b\x82\xf0\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x0a";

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

void fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    print(format, args);
    va_end(args);
    exit_process(1);
}

void usage_exit() {
    text_out_text(std_out(), usage_text, sizeof usage_text - 1);
    exit_process(1);
}

void version_exit() {
    static const char text[] = "tagferry " TAGFERRY_VERSION "\n";
    // Like any text on a failed standard output, the version ends the run with 1.
    exit_process(text_out_text(std_out(), text, sizeof text - 1) && text_out_flush(std_out()) ? 0 : 1);
}

namespace {

text_out g_std_out;
bool g_std_out_open;
text_out* g_kept;
const char* g_doomed;

}  // namespace

text_out* std_out() {
    if (!g_std_out_open) {
        g_std_out_open = true;
        text_out_open(&g_std_out, os_stdout());
    }
    return &g_std_out;
}

void exit_keep_output(text_out* out) { g_kept = out; }

void exit_remove_on_failure(const char* name) { g_doomed = name; }

void exit_process(int status) {
    if (g_kept) text_out_flush(g_kept);
    if (status != 0 && g_doomed && !file_remove(g_doomed)) report(msg_cannot_remove, g_doomed);
    if (g_std_out_open) text_out_flush(&g_std_out);
    os_exit(status);
}
