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

}  // namespace sjis
