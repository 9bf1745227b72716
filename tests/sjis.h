// Shift_JIS texts and helpers that the tests share: the two prefixes as
// bytes, some Japanese words, a readable form of any bytes, and every
// text of the program that a test expects.
#pragma once

#include <cstdio>
#include <iconv.h>
#include <string>

namespace sjis {

inline const std::string E = "\x83\x47\x83\x89\x81\x5b\x20\x45";          // "エラー E"
inline const std::string W = "\x8c\x78\x8d\x90\x20\x57";                  // "警告 W"
inline const std::string FILE_WORD = "\x83\x74\x83\x40\x83\x43\x83\x8b";  // "ファイル"
inline const std::string NIHONGO = "\x93\xfa\x96\x7b\x8c\xea";            // "日本語"

// Printable ASCII as it is, every other byte (and the backslash) as \xNN;
// a long text keeps only its two ends.
inline std::string shown(const std::string& s) {
    std::string r;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            r += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            r += hex;
        }
    }
    if (r.size() > 600) r = r.substr(0, 300) + " ... " + r.substr(r.size() - 300);
    return r;
}

// Empty when the texts are the same; otherwise their sizes and the first
// offset where they differ, with the bytes from there on. The whole of a
// big text is never copied into the report.
inline std::string difference(const std::string& got, const std::string& want) {
    if (got == want) return "";
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    size_t from = at < 40 ? 0 : at - 40;
    return std::to_string(got.size()) + " bytes where " + std::to_string(want.size()) +
           " were expected, first difference at " + std::to_string(at) + ":\n  got      ..." +
           shown(got.substr(from, 120)) + "\n  expected ..." + shown(want.substr(from, 120));
}

// Every LF as CR LF, as the program writes it.
inline std::string crlf(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (c == '\n') r += '\r';
        r += c;
    }
    return r;
}

// The program's texts as it writes them, the tests' own copy, each held
// here alone: each byte of a text one \xNN escape, to be set beside the
// program's source by eye; the name goes where the text has "%s", and the
// line end is CR LF.

// ファイル %s を %s に名前変更できません
inline std::string cannot_rename(const std::string& from, const std::string& to) {
    return "\x83\x74\x83\x40\x83\x43\x83\x8b\x20" + from + "\x20\x82\xf0\x20" + to +
           "\x20\x82\xc9\x96\xbc\x91\x4f\x95\xcf\x8d\x58\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\r\n";
}
// ファイル %s を削除できません
inline std::string cannot_remove(const std::string& name) {
    return "\x83\x74\x83\x40\x83\x43\x83\x8b\x20" + name +
           "\x20\x82\xf0\x8d\xed\x8f\x9c\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\r\n";
}

// ファイル %s をオープンできません
inline std::string cannot_open(const std::string& name) {
    return "\x83\x74\x83\x40\x83\x43\x83\x8b\x20" + name +
           "\x20\x82\xf0\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\r\n";
}
// ファイル %s に書き込めません
inline std::string cannot_write(const std::string& name) {
    return "\x83\x74\x83\x40\x83\x43\x83\x8b\x20" + name +
           "\x20\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\r\n";
}
// ファイル %s を読み込めません
inline std::string cannot_read(const std::string& name) {
    return "\x83\x74\x83\x40\x83\x43\x83\x8b\x20" + name +
           "\x20\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\r\n";
}
// 標準入力を読み込めません
inline const std::string cannot_read_stdin =
    "\x95\x57\x8f\x80\x93\xfc\x97\xcd\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\r\n";
// ファイル %s を置換できません
inline std::string cannot_replace(const std::string& name) {
    return "\x83\x74\x83\x40\x83\x43\x83\x8b\x20" + name +
           "\x20\x82\xf0\x92\x75\x8a\xb7\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\r\n";
}
// 一時ファイルを作成できません
inline const std::string no_temp_file =
    "\x88\xea\x8e\x9e\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\r\n";
// オプションがおかしい(%s)
inline std::string bad_option(const std::string& arg) {
    return "\x83\x49\x83\x76\x83\x56\x83\x87\x83\x93\x82\xaa\x82\xa8\x82\xa9\x82\xb5\x82\xa2\x28" + arg + "\x29\r\n";
}
// ファイル名が多すぎる
inline const std::string too_many_files =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xe9\r\n";

// The usage text, five lines.
inline const std::string usage =
    "\x75\x73\x61\x67\x65\x3e\x54\x61\x67\x66\x65\x72\x72\x79\x20\x5b\x2d\x6f\x70\x74\x73\x5d\x20\x5b\x69\x6e\x66"
    "\x69\x6c\x65\x5d\x20\x20\x20\x2f\x2f\x20\x4a\x75\x6c\x20\x32\x37\x20\x32\x30\x30\x33\x20\x20\x62\x79\x20\x4f"
    "\x6d\x62\x72\x65\x6c\r\n"
    "\x62\x63\x63\x33\x32\x20\x82\xaa\x8f\x6f\x97\xcd\x82\xb5\x82\xbd\x83\x47\x83\x89\x81\x5b\x83\x81\x83\x62\x83"
    "\x5a\x81\x5b\x83\x57\x82\xf0\x95\x57\x8f\x80\x93\xfc\x97\xcd\x28\x69\x6e\x66\x69\x6c\x65\x82\xaa\x8e\x77\x92"
    "\xe8\x82\xb3\x82\xea\x82\xea\x82\xce\r\n"
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x93\xc7\x8d\x9e\x29\x82\xb5\x81\x41\x8f\x47\x8a\xdb\x83\x47\x83\x66\x83\x42"
    "\x83\x5e\x82\xc5\x83\x5e\x83\x4f\x83\x57\x83\x83\x83\x93\x83\x76\x82\xc5\x82\xab\x82\xe9\x8c\x60\x81\x69\x82"
    "\xc6\x82\xa2\x82\xa4\x82\xa9\r\n"
    "\x88\xea\x94\xca\x93\x49\x3f\x82\xc8\x83\x5e\x83\x4f\x83\x74\x83\x40\x83\x43\x83\x8b\x8c\x60\x8e\xae\x29\x82"
    "\xc9\x95\xcf\x82\xa6\x82\xc4\x95\x57\x8f\x80\x8f\x6f\x97\xcd\x82\xb7\x82\xe9\r\n"
    "\x20\x2d\x6f\x5b\x46\x49\x4c\x45\x5d\x20\x20\x95\x57\x8f\x80\x8f\x6f\x97\xcd\x82\xc5\x82\xc8\x82\xad\x20\x46"
    "\x49\x4c\x45\x20\x82\xc9\x93\x66\x82\xab\x8f\x6f\x82\xb7\x2e\r\n";

// --help's text: the usage, then the options.
inline const std::string help = usage +
    // (an empty line)
    "\r\n"
    //  -?          使い方を表示する (終了ステータス 1)
    "\x20\x2d\x3f\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x8e\x67\x82\xa2\x95\xfb\x82\xf0\x95\x5c\x8e"
    "\xa6\x82\xb7\x82\xe9\x20\x28\x8f\x49\x97\xb9\x83\x58\x83\x65\x81\x5b\x83\x5e\x83\x58\x20\x31\x29" "\r\n"
    //  -o[FILE]    標準出力でなく FILE に吐き出す (-o と FILE の間に空白なし)
    "\x20\x2d\x6f\x5b\x46\x49\x4c\x45\x5d\x20\x20\x20\x20\x95\x57\x8f\x80\x8f\x6f\x97\xcd\x82\xc5\x82"
    "\xc8\x82\xad\x20\x46\x49\x4c\x45\x20\x82\xc9\x93\x66\x82\xab\x8f\x6f\x82\xb7\x20\x28\x2d\x6f\x20"
    "\x82\xc6\x20\x46\x49\x4c\x45\x20\x82\xcc\x8a\xd4\x82\xc9\x8b\xf3\x94\x92\x82\xc8\x82\xb5\x29" "\r\n"
    //  -o          infile を変換してその場で置き換える (元は infile.bak に残す)
    "\x20\x2d\x6f\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x69\x6e\x66\x69\x6c\x65\x20\x82\xf0\x95\xcf"
    "\x8a\xb7\x82\xb5\x82\xc4\x82\xbb\x82\xcc\x8f\xea\x82\xc5\x92\x75\x82\xab\x8a\xb7\x82\xa6\x82\xe9"
    "\x20\x28\x8c\xb3\x82\xcd\x20\x69\x6e\x66\x69\x6c\x65\x2e\x62\x61\x6b\x20\x82\xc9\x8e\x63\x82\xb7"
    "\x29" "\r\n"
    //              tagferry -o out.tag は out.tag をその場で変換する
    "\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x74\x61\x67\x66\x65\x72\x72\x79\x20\x2d\x6f"
    "\x20\x6f\x75\x74\x2e\x74\x61\x67\x20\x82\xcd\x20\x6f\x75\x74\x2e\x74\x61\x67\x20\x82\xf0\x82\xbb"
    "\x82\xcc\x8f\xea\x82\xc5\x95\xcf\x8a\xb7\x82\xb7\x82\xe9" "\r\n"
    //  --help      この説明を表示する
    "\x20\x2d\x2d\x68\x65\x6c\x70\x20\x20\x20\x20\x20\x20\x82\xb1\x82\xcc\x90\xe0\x96\xbe\x82\xf0\x95"
    "\x5c\x8e\xa6\x82\xb7\x82\xe9" "\r\n"
    //  --version   バージョンと著作権を表示する
    "\x20\x2d\x2d\x76\x65\x72\x73\x69\x6f\x6e\x20\x20\x20\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93\x82"
    "\xc6\x92\x98\x8d\xec\x8c\xa0\x82\xf0\x95\x5c\x8e\xa6\x82\xb7\x82\xe9" "\r\n";
inline const std::string help_windows = help +
    //  /?          --help と同じ
    "\x20\x2f\x3f\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x2d\x2d\x68\x65\x6c\x70\x20\x82\xc6\x93\xaf"
    "\x82\xb6" "\r\n";
// The English text, in the C locale and any other that is not Japanese.
inline const std::string help_english =
    "usage>Tagferry [-opts] [infile]   // Jul 27 2003  by Ombrel\n"
    "Reads the error messages that bcc32 writes from standard input (from infile\n"
    "when one is named), turns them into a form that Hidemaru Editor can tag-jump\n"
    "to (a common tag-file form) and writes them to standard output.\n"
    " -o[FILE]  write to FILE instead of standard output.\n"
    "\n"
    " -?          print the usage text (exit status 1)\n"
    " -o[FILE]    write to FILE instead of standard output (no blank between -o and FILE)\n"
    " -o          convert infile and replace it in place (the old text stays in infile.bak)\n"
    "             tagferry -o out.tag converts out.tag in place\n"
    " --help      print this help\n"
    " --version   print the version and the copyright\n";
inline const std::string help_english_windows = crlf(help_english) + " /?          the same as --help\r\n";
// --version's text: LF on POSIX, CR LF on Windows.
inline const std::string version =
    "tagferry " TAGFERRY_VERSION "\n"
    "Copyright (c) 2026 The Tagferry developers\n"
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The text in another code set, as iconv(3) gives it (--help's text in a
// UTF-8 locale from its Shift_JIS bytes); empty when iconv fails.
inline std::string in_code_set(const std::string& text, const char* to, const char* from = "SHIFT_JIS") {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    std::string in = text, out(text.size() * 2 + 16, '\0');
    char* src = &in[0];
    char* dst = &out[0];
    size_t left = in.size(), room = out.size();
    const bool whole = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0;
    iconv_close(cd);
    if (!whole) return "";
    out.resize(out.size() - room);
    return out;
}

}  // namespace sjis
