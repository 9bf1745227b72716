// Shift_JIS texts and helpers that the tests share: the two prefixes as
// bytes, some Japanese words, a readable form of any bytes, and the
// messages that more than one test file expects.
#pragma once

#include <cstdio>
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

// Two of the program's messages, as it writes them, which the black-box
// tables and the in-place runs both expect: each byte one \xNN escape.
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

// Words of the reasons on standard error in Japanese, in each set the
// program speaks it: Shift_JIS, UTF-8, EUC-JP.
struct japanese_words {
    std::string no_such_file;  // そのようなファイルやディレクトリはありません
    std::string bad_option;    // 不正なオプションです
    std::string try_help;      // 詳しくは 'tagferry --help' を実行してください。
    std::string write_temp;    // 変換したテキストを書き込めません
    std::string no_space;      // デバイスに空き領域がありません
};
inline const japanese_words JA_SJIS = {
    "\x82\xbb\x82\xcc\x82\xe6\x82\xa4\x82\xc8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xe2\x83\x66\x83\x42"
    "\x83\x8c\x83\x4e\x83\x67\x83\x8a\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1",
    "\x95\x73\x90\xb3\x82\xc8\x83\x49\x83\x76\x83\x56\x83\x87\x83\x93\x82\xc5\x82\xb7",
    "\x8f\xda\x82\xb5\x82\xad\x82\xcd 'tagferry --help' \x82\xf0\x8e\xc0\x8d\x73\x82\xb5\x82\xc4\x82"
    "\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42",
    "\x95\xcf\x8a\xb7\x82\xb5\x82\xbd\x83\x65\x83\x4c\x83\x58\x83\x67\x82\xf0\x8f\x91\x82\xab\x8d\x9e"
    "\x82\xdf\x82\xdc\x82\xb9\x82\xf1",
    "\x83\x66\x83\x6f\x83\x43\x83\x58\x82\xc9\x8b\xf3\x82\xab\x97\xcc\x88\xe6\x82\xaa\x82\xa0\x82\xe8"
    "\x82\xdc\x82\xb9\x82\xf1",
};
inline const japanese_words JA_UTF8 = {
    "\xe3\x81\x9d\xe3\x81\xae\xe3\x82\x88\xe3\x81\x86\xe3\x81\xaa\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4"
    "\xe3\x83\xab\xe3\x82\x84\xe3\x83\x87\xe3\x82\xa3\xe3\x83\xac\xe3\x82\xaf\xe3\x83\x88\xe3\x83\xaa"
    "\xe3\x81\xaf\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93",
    "\xe4\xb8\x8d\xe6\xad\xa3\xe3\x81\xaa\xe3\x82\xaa\xe3\x83\x97\xe3\x82\xb7\xe3\x83\xa7\xe3\x83\xb3"
    "\xe3\x81\xa7\xe3\x81\x99",
    "\xe8\xa9\xb3\xe3\x81\x97\xe3\x81\x8f\xe3\x81\xaf 'tagferry --help' \xe3\x82\x92\xe5\xae\x9f\xe8"
    "\xa1\x8c\xe3\x81\x97\xe3\x81\xa6\xe3\x81\x8f\xe3\x81\xa0\xe3\x81\x95\xe3\x81\x84\xe3\x80\x82",
    "\xe5\xa4\x89\xe6\x8f\x9b\xe3\x81\x97\xe3\x81\x9f\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88"
    "\xe3\x82\x92\xe6\x9b\xb8\xe3\x81\x8d\xe8\xbe\xbc\xe3\x82\x81\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93",
    "\xe3\x83\x87\xe3\x83\x90\xe3\x82\xa4\xe3\x82\xb9\xe3\x81\xab\xe7\xa9\xba\xe3\x81\x8d\xe9\xa0\x98"
    "\xe5\x9f\x9f\xe3\x81\x8c\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93",
};
inline const japanese_words JA_EUCJP = {
    "\xa4\xbd\xa4\xce\xa4\xe8\xa4\xa6\xa4\xca\xa5\xd5\xa5\xa1\xa5\xa4\xa5\xeb\xa4\xe4\xa5\xc7\xa5\xa3"
    "\xa5\xec\xa5\xaf\xa5\xc8\xa5\xea\xa4\xcf\xa4\xa2\xa4\xea\xa4\xde\xa4\xbb\xa4\xf3",
    "\xc9\xd4\xc0\xb5\xa4\xca\xa5\xaa\xa5\xd7\xa5\xb7\xa5\xe7\xa5\xf3\xa4\xc7\xa4\xb9",
    "\xbe\xdc\xa4\xb7\xa4\xaf\xa4\xcf 'tagferry --help' \xa4\xf2\xbc\xc2\xb9\xd4\xa4\xb7\xa4\xc6\xa4"
    "\xaf\xa4\xc0\xa4\xb5\xa4\xa4\xa1\xa3",
    "\xca\xd1\xb4\xb9\xa4\xb7\xa4\xbf\xa5\xc6\xa5\xad\xa5\xb9\xa5\xc8\xa4\xf2\xbd\xf1\xa4\xad\xb9\xfe"
    "\xa4\xe1\xa4\xde\xa4\xbb\xa4\xf3",
    "\xa5\xc7\xa5\xd0\xa5\xa4\xa5\xb9\xa4\xcb\xb6\xf5\xa4\xad\xce\xce\xb0\xe8\xa4\xac\xa4\xa2\xa4\xea"
    "\xa4\xde\xa4\xbb\xa4\xf3",
};

// True when every line of the text is one of the program's reasons on
// standard error ("tagferry: ...", or the way to --help after one), in any
// of its languages and sets. An empty text is one too: a run may end with
// a status of 1 and no failure of its own (-?, a signal, a reader gone).
inline bool reason_lines(const std::string& err) {
    const std::string helps[] = {"Try 'tagferry --help'.", JA_SJIS.try_help, JA_UTF8.try_help, JA_EUCJP.try_help};
    size_t at = 0;
    bool after_reason = false;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        if (end == std::string::npos) return false;
        std::string l = err.substr(at, end - at);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        bool help = false;
        for (const std::string& h : helps) help = help || l == h;
        if (help ? !after_reason : l.rfind("tagferry: ", 0) != 0) return false;
        after_reason = !help;
        at = end + 1;
    }
    return true;
}

}  // namespace sjis
