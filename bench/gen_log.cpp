// gen_log: writes a deterministic, bcc32-style Japanese (Shift_JIS) compiler
// log, for benchmarking tagferry.
//
//   gen_log [-k KIND] [-e ENDS] [size_in_MiB=256]  > file
//   gen_log [-k KIND] [-e ENDS] SIZE_MiB OUTFILE
//
//   KIND  messages  a compile log, 70% of its lines errors and warnings (default)
//         build     a build log: short lines (commands, file names, linker and
//                   make chatter), one line in ten a message
//         tiny      the lines "a" and "b" by turns
//   ENDS  crlf (default), lf, or alternate (CR LF and LF by turns)
//
// The line ends change nothing else: the same KIND gives the same lines with
// every ENDS (a few lines of the messages kind end in LF or hold a CR of their
// own whatever ENDS is). SIZE may be fractional (e.g. 0.5). Output stops at the
// first line end at or past SIZE MiB, so the file is a few bytes larger than
// requested. The same seed is always used, so a smaller log is a prefix of a
// larger one.
//
// All non-ASCII text is written as Shift_JIS byte escapes; the comment beside
// each string gives its meaning in English.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// splitmix64: tiny, portable, identical output everywhere.
struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Modulo bias is irrelevant here; determinism is what matters.
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

struct Msg {
    const char* code;
    const char* text;  // '%' is replaced by an identifier
};

const char error_prefix[] = "\x83G\x83\x89\x81[ E";  // "error E"
const char warning_prefix[] = "\x8cx\x8d\x90 W";       // "warning W"

const Msg errors[] = {
    {"E2451", "\x96\xa2\x92\xe8\x8b`\x82\xcc\x83V\x83\x93\x83{\x83\x8b '%'"},  // undefined symbol
    {"E2268", "\x96\xa2\x92\xe8\x8b`\x82\xcc\x8a\xd6\x90\x94 '%' \x82\xf0\x8c\xc4\x82\xd1\x8fo\x82\xb5\x82\xbd"},  // call to undefined function
    {"E2268", "\x8a\xd6\x90\x94\x82\xc9\x82\xcd \x83v\x83\x8d\x83g\x83^\x83" "C\x83v \x82\xaa\x95K\x97v"},  // function needs a prototype
    {"E2379", "\x83X\x83" "e\x81[\x83g\x83\x81\x83\x93\x83g\x82\xc9\x82\xcd\x83Z\x83~\x83R\x83\x8d\x83\x93(;)\x82\xaa\x95K\x97v"},  // statement missing semicolon
    {"E2034", "'int' \x8c^\x82\xcd 'char *' \x8c^\x82\xc9\x95\xcf\x8a\xb7\x82\xc5\x82\xab\x82\xc8\x82\xa2"},  // cannot convert int to char *
    {"E2238", "'%' \x82\xcc\x91\xbd\x8f" "d\x90\xe9\x8c\xbe"},  // multiple declaration
    {"E2188", "\x8e\xae\x82\xcc\x8d\\\x95\xb6\x83G\x83\x89\x81["},  // expression syntax (trail byte 5C)
    {"E2141", "\x90\xe9\x8c\xbe\x82\xcc\x8d\\\x95\xb6\x83G\x83\x89\x81["},  // declaration syntax (trail byte 5C)
    {"E2342", "\x83p\x83\x89\x83\x81\x81[\x83^ '%' \x82\xcc\x8c^\x82\xaa\x88\xea\x92v\x82\xb5\x82\xc8\x82\xa2"},  // parameter type mismatch
    {"E2121", "\x8a\xd6\x90\x94\x8c\xc4\x82\xd1\x8fo\x82\xb5\x82\xc9 ) \x82\xaa\x82\xc8\x82\xa2"},  // function call missing )
    {"E2209", "\x83" "C\x83\x93\x83N\x83\x8b\x81[\x83h\x83t\x83@\x83" "C\x83\x8b 'windows.h' \x82\xf0\x83I\x81[\x83v\x83\x93\x82\xc5\x82\xab\x82\xc8\x82\xa2"},  // unable to open include file
    {"E2316", "'%' \x82\xcd 'TForm1' \x82\xcc\x83\x81\x83\x93\x83o\x81[\x82\xc5\x82\xcd\x82\xc8\x82\xa2"},  // not a member of TForm1
    {"E2040", "\x90\xe9\x8c\xbe\x82\xaa\x90\xb3\x82\xb5\x82\xad\x8fI\x97\xb9\x82\xb5\x82\xc4\x82\xa2\x82\xc8\x82\xa2"},  // declaration terminated incorrectly
};

const Msg warnings[] = {
    {"W8004", "'%' \x82\xc9\x91\xe3\x93\xfc\x82\xb5\x82\xbd\x92l\x82\xcd\x8eg\x82\xed\x82\xea\x82\xc4\x82\xa2\x82\xc8\x82\xa2"},  // assigned value never used
    {"W8057", "\x83p\x83\x89\x83\x81\x81[\x83^ '%' \x82\xcd\x88\xea\x93x\x82\xe0\x8eg\x97p\x82\xb3\x82\xea\x82\xc8\x82\xa2"},  // parameter never used
    {"W8065", "\x83v\x83\x8d\x83g\x83^\x83" "C\x83v\x82\xcc\x82\xc8\x82\xa2\x8a\xd6\x90\x94 '%' \x82\xcc\x8c\xc4\x82\xd1\x8fo\x82\xb5"},  // call to function with no prototype
    {"W8066", "\x8e\xc0\x8ds\x82\xb3\x82\xea\x82\xc8\x82\xa2\x83R\x81[\x83h"},  // unreachable code
    {"W8070", "\x8a\xd6\x90\x94\x82\xcd\x92l\x82\xf0\x95\xd4\x82\xb7\x82\xd7\x82\xab"},  // function should return a value
    {"W8012", "\x95\x84\x8d\x86\x95t\x82\xab\x82\xc6\x95\x84\x8d\x86\x82\xc8\x82\xb5\x82\xcc\x92l\x82\xcc\x94\xe4\x8ar"},  // comparing signed and unsigned
    {"W8060", "\x82\xa8\x82\xbb\x82\xe7\x82\xad\x95s\x90\xb3\x82\xc8\x91\xe3\x93\xfc"},  // possibly incorrect assignment
    {"W8080", "'%' \x82\xcd\x90\xe9\x8c\xbe\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9\x82\xaa\x8eg\x82\xed\x82\xea\x82\xc4\x82\xa2\x82\xc8\x82\xa2"},  // declared but never used
    {"W8013", "'%' \x82\xcd\x92l\x82\xf0\x91\xe3\x93\xfc\x82\xb7\x82\xe9\x91O\x82\xc9\x8eg\x82\xed\x82\xea\x82\xc4\x82\xa2\x82\xe9\x89\xc2\x94\\\x90\xab\x82\xaa\x82\xa0\x82\xe9"},  // possible use before definition
    {"W8008", "\x8f\xf0\x8c\x8f\x82\xaa\x8f\xed\x82\xc9\x90^"},  // condition is always true
    {"W8071", "\x95\xcf\x8a\xb7\x82\xc9\x82\xe6\x82\xc1\x82\xc4\x97L\x8c\xf8\x8c\x85\x82\xaa\x8e\xb8\x82\xed\x82\xea\x82\xe9\x89\xc2\x94\\\x90\xab\x82\xaa\x82\xa0\x82\xe9"},  // conversion may lose significant digits
    {"W8075", "\x8b^\x82\xed\x82\xb5\x82\xa2\x83|\x83" "C\x83\x93\x83^\x95\xcf\x8a\xb7"},  // suspicious pointer conversion
    {"W8019", "\x83R\x81[\x83h\x82\xc9\x8c\xf8\x89\xca\x82\xaa\x82\xc8\x82\xa2"},  // code has no effect
};

// Source files: blanks, drive letters, UNC, Japanese names, and Shift_JIS
// trail bytes equal to '\' (0x5C) all occur here.
const char* const sources[] = {
    "main.cpp",
    "src\\main.cpp",
    "src\\\x83t\x83@\x83" "C\x83\x8b.cpp",  // src\<file>.cpp
    "C:\\src\\\x83t\x83@\x83" "C\x83\x8b.cpp",  // C:\src\<file>.cpp
    "C:\\My Files\\a.cpp",
    "C:\\Documents and Settings\\\x8eR\x93" "c\\\x83" "f\x83X\x83N\x83g\x83" "b\x83v\\\x95\\\x8e\xa6.cpp",  // ...\<Yamada>\<desktop>\<display>.cpp
    "D:\\\x8d\xec\x8b\xc6\\\x83" "e\x83X\x83g 1\\\x83\\\x81[\x83X.cpp",  // D:\<work>\<test> 1\<source>.cpp
    "..\\lib\\util.c",
    "\\\\server\\\x8b\xa4\x97L\\\x94\\\x97\xcd.cpp",  // \\server\<shared>\<ability>.cpp
    "C:\\\x83v\x83\x8d\x83W\x83" "F\x83N\x83g\\\x89\xe6\x96\xca \x95\\\x8e\xa6\\\x83_\x83" "C\x83" "A\x83\x8d\x83O.cpp",  // C:\<project>\<screen> <display>\<dialog>.cpp
    "C:\\Program Files\\Borland\\CBuilder6\\Projects\\Unit1.cpp",
};

const char* const headers[] = {
    "C:\\Program Files\\Borland\\BCC55\\Include\\stdio.h",
    "C:\\Borland\\BCC55\\include\\windows.h",
    "src\\\x8b\xa4\x92\xca.h",  // src\<common>.h
};

const char* const idents[] = {
    "x", "i", "buf", "count", "hWnd", "lpszName", "ptr", "result",
    "TForm1::Button1Click", "_argv", "nIndex", "szPath",
};

const char* const funcs[] = {
    "main()", "main(int,char * *)",
    "WinMain(HINSTANCE__ *,HINSTANCE__ *,char *,int)",
    "TForm1::FormCreate(TObject *)", "ReadConfig(const char *)",
    "_fastcall Init()", "CopyFile(char *,const char *,unsigned int)",
};

const char in_function[] = "(\x8a\xd6\x90\x94 ";  // "(function "
const char errors_occurred[] = "\x8c\xc2\x82\xcc\x83G\x83\x89\x81[\x82\xaa\x83R\x83\x93\x83p\x83" "C\x83\x8b\x92\x86\x82\xc9\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd";  // " errors occurred while compiling"
const char warnings_count[] = "\x8c\xc2\x82\xcc\x8cx\x8d\x90";  // " warnings"
const char unresolved[] = "\x83G\x83\x89\x81[: \x96\xa2\x89\xf0\x8c\x88\x82\xcc\x8aO\x95\x94\x83V\x83\x93\x83{\x83\x8b '";  // "error: unresolved external '"
const char ref_from[] = "' \x82\xaa ";  // "' ... "
const char ref_from_tail[] = " \x82\xa9\x82\xe7\x8eQ\x8f\xc6\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9";  // " referenced from"
const char fatal[] = "\x92v\x96\xbd\x93I\x83G\x83\x89\x81[ F1003 ";  // "fatal error F1003 "
const char error_directive[] = "\x83G\x83\x89\x81[\x8ew\x97\xdf: ";  // "error directive: "
const char too_many[] = "\x83G\x83\x89\x81[\x82\xdc\x82\xbd\x82\xcd\x8cx\x8d\x90\x83\x81\x83" "b\x83Z\x81[\x83W\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xe9";  // "too many error or warning messages"
const char end_of_file[] = " \x83t\x83@\x83" "C\x83\x8b \x8fI\x92[";  // " file end" (has a blank, no colon)

template <typename T, std::size_t N>
constexpr unsigned count_of(const T (&)[N]) { return static_cast<unsigned>(N); }

enum class Ends { crlf, lf, alternate };

class Writer {
public:
    Writer(std::FILE* f, Ends ends) : f_(f), ends_(ends) { buf_.reserve(block_size + 4096); }

    std::uint64_t written() const { return total_ + buf_.size(); }
    // As if every usual line end were CR LF: the size that decides where a
    // log ends, so that the same lines come with every ENDS.
    std::uint64_t size_as_crlf() const { return written() + dropped_crs_; }

    void put(const char* s) { buf_.insert(buf_.end(), s, s + std::strlen(s)); }
    void put(char c) { buf_.push_back(c); }
    void num(unsigned v) {
        char tmp[16];
        int n = 0;
        do { tmp[n++] = static_cast<char>('0' + v % 10); v /= 10; } while (v);
        while (n) buf_.push_back(tmp[--n]);
    }
    // The usual line end: CR LF, or what ENDS makes of it.
    void crlf() {
        if (ends_ == Ends::crlf || (ends_ == Ends::alternate && lines_ % 2 == 0)) put('\r');
        else ++dropped_crs_;
        lf();
    }
    void lf() { put('\n'); ++lines_; if (buf_.size() >= block_size) flush(); }

    // Message text with '%' replaced by an identifier.
    void text(const char* t, const char* ident) {
        for (; *t; ++t) {
            if (*t == '%') put(ident); else put(*t);
        }
    }

    bool flush() {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) {
            ok_ = false;
        }
        total_ += buf_.size();
        buf_.clear();
        return ok_;
    }
    bool ok() const { return ok_; }

private:
    static constexpr std::size_t block_size = 1u << 20;  // big writes keep generation cheap
    std::FILE* f_;
    Ends ends_;
    std::uint64_t lines_ = 0;
    std::uint64_t dropped_crs_ = 0;
    std::vector<char> buf_;
    std::uint64_t total_ = 0;
    bool ok_ = true;
};

enum class Kind { messages, build, tiny };

class Generator {
public:
    Generator(Writer& w, Kind kind) : w_(w), kind_(kind) {}

    void banner() {
        banner_text();
        w_.crlf();
    }

    void line() {
        if (kind_ == Kind::build) return build_line();
        if (kind_ == Kind::tiny) {
            w_.put(tiny_++ % 2 ? 'b' : 'a');
            w_.crlf();
            return;
        }
        unsigned r = rng_.below(1000);
        if (r < 400) diag(false);
        else if (r < 700) diag(true);
        else if (r < 850) file_line();
        else other();
    }

private:
    const char* where() {
        // Most diagnostics point at the file being compiled, some at headers.
        return rng_.below(100) < 85 ? sources[file_] : headers[rng_.below(count_of(headers))];
    }

    void diag(bool error) {
        const Msg& m = error ? errors[rng_.below(count_of(errors))]
                             : warnings[rng_.below(count_of(warnings))];
        unsigned odd = rng_.below(1000);
        if (odd < 10) { odd_diag(error, odd); return; }

        w_.put(error ? error_prefix : warning_prefix);
        w_.put(m.code + 1);  // prefix already holds the letter
        w_.put(' ');
        w_.put(where());
        w_.put(' ');
        w_.num(1 + rng_.below(rng_.below(4) ? 400 : 12000));
        w_.put(": ");
        w_.text(m.text, idents[rng_.below(count_of(idents))]);
        if (rng_.below(100) < 70) {
            w_.put(in_function);
            w_.put(funcs[rng_.below(count_of(funcs))]);
            w_.put(" )");
        }
        w_.crlf();
    }

    // Rare lines that exercise the edges of the rewrite rule; the log stays
    // mostly clean, as real ones are.
    void odd_diag(bool error, unsigned kind) {
        const char* prefix = error ? error_prefix : warning_prefix;
        switch (kind % 5) {
        case 0:  // no blank after the code: left unchanged
            w_.put(prefix); w_.put(error ? "2228 " : "8000 "); w_.put(too_many);
            w_.crlf();
            break;
        case 1:  // blank but no colon: left unchanged
            w_.put(prefix); w_.put(error ? "2134 " : "8030 "); w_.put(where()); w_.put(end_of_file);
            w_.crlf();
            break;
        case 2:  // too short to hold a location
            w_.put(prefix); w_.put(error ? "21" : "8");
            w_.crlf();
            break;
        case 3:  // tab as separator, LF-only end (mixed tool output)
            w_.put(prefix); w_.put(error ? "2451\t" : "8004\t"); w_.put(where());
            w_.put(" 7: "); w_.text(error ? errors[0].text : warnings[0].text, "x");
            w_.lf();
            break;
        default:  // stray CR inside the line
            w_.put(prefix); w_.put(error ? "2188 " : "8066 "); w_.put(where());
            w_.put(" 9\r: "); w_.put(error ? errors[6].text : warnings[3].text);
            w_.crlf();
            break;
        }
    }

    void file_line() {
        file_ = rng_.below(count_of(sources));
        w_.put(sources[file_]);
        w_.put(':');
        w_.crlf();
    }

    void other() {
        unsigned r = rng_.below(100);
        if (r < 45) {
            w_.put("*** ");
            w_.num(1 + rng_.below(40));
            w_.put(' ');
            w_.put(errors_occurred);
            w_.put(" ***");
        } else if (r < 60) {
            w_.num(rng_.below(200));
            w_.put(' ');
            w_.put(warnings_count);
        } else if (r < 70) {
            banner_text();
        } else if (r < 80) {
            w_.put("Turbo Incremental Link 5.66 Copyright (c) 1997-2002 Borland");
        } else if (r < 92) {
            // Linker error: starts like an error line but not with "E".
            w_.put(unresolved);
            w_.put('_');
            w_.put(idents[rng_.below(8)]);
            w_.put(ref_from);
            w_.put("C:\\SRC\\MAIN.OBJ");
            w_.put(ref_from_tail);
        } else if (r < 96) {
            w_.put(fatal);
            w_.put(sources[file_]);
            w_.put(' ');
            w_.num(1 + rng_.below(400));
            w_.put(": ");
            w_.put(error_directive);
            w_.put("unsupported target");
        } else {
            // Empty line.
        }
        w_.crlf();
    }

    // A build log: mostly the tools' own short lines, now and then a message.
    void build_line() {
        unsigned r = rng_.below(1000);
        if (r < 60) {
            diag(false);
            return;
        }
        if (r < 100) {
            diag(true);
            return;
        }
        if (r < 350) {
            file_line();
            return;
        }
        if (r < 550) {
            const char* name = sources[rng_.below(count_of(sources))];
            const char* base = std::strrchr(name, '\\');
            w_.put(base ? base + 1 : name);
        } else if (r < 700) {
            w_.put("bcc32 -c -O2 -w-8057 -I..\\include ");
            w_.put(sources[rng_.below(2)]);
        } else if (r < 800) {
            w_.put("ilink32 -ap -Tpe -x c0x32.obj main.obj,main.exe,,import32.lib cw32.lib");
        } else if (r < 900) {
            w_.put(rng_.below(2) ? "Turbo Incremental Link 5.66 Copyright (c) 1997-2002 Borland" : "make: Done.");
        } else {
            // Empty line.
        }
        w_.crlf();
    }

    void banner_text() { w_.put("Borland C++ 5.6.4 for Win32 Copyright (c) 1993, 2002 Borland"); }

    Writer& w_;
    Kind kind_;
    unsigned tiny_ = 0;
    Rng rng_{0x7461676665727279ULL};  // fixed seed: every run gives the same log
    unsigned file_ = 0;
};

int usage() {
    std::fputs("usage: gen_log [-k messages|build|tiny] [-e crlf|lf|alternate] [size_in_MiB=256] [OUTFILE]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Kind kind = Kind::messages;
    Ends ends = Ends::crlf;
    int arg = 1;
    for (; arg + 1 < argc && argv[arg][0] == '-' && argv[arg][1] != '\0' && argv[arg][2] == '\0'; arg += 2) {
        const char* v = argv[arg + 1];
        if (argv[arg][1] == 'k') {
            if (std::strcmp(v, "messages") == 0) kind = Kind::messages;
            else if (std::strcmp(v, "build") == 0) kind = Kind::build;
            else if (std::strcmp(v, "tiny") == 0) kind = Kind::tiny;
            else return usage();
        } else if (argv[arg][1] == 'e') {
            if (std::strcmp(v, "crlf") == 0) ends = Ends::crlf;
            else if (std::strcmp(v, "lf") == 0) ends = Ends::lf;
            else if (std::strcmp(v, "alternate") == 0) ends = Ends::alternate;
            else return usage();
        } else {
            return usage();
        }
    }
    argc -= arg - 1;
    argv += arg - 1;
    if (argc > 3) return usage();
    double mib = 256;
    if (argc >= 2) {
        char* end = nullptr;
        errno = 0;
        mib = std::strtod(argv[1], &end);
        if (end == argv[1] || *end != '\0' || errno != 0 || !(mib > 0) || mib > 1e6) return usage();
    }

    std::FILE* out = stdout;
    if (argc == 3) {
        out = std::fopen(argv[2], "wb");
        if (!out) {
            std::perror(argv[2]);
            return 1;
        }
    } else {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);  // keep CR LF as written
#endif
    }
    std::setvbuf(out, nullptr, _IONBF, 0);  // Writer already batches

    const std::uint64_t target = static_cast<std::uint64_t>(mib * 1048576.0);
    Writer w(out, ends);
    Generator g(w, kind);
    if (kind != Kind::tiny) g.banner();
    while (w.size_as_crlf() < target && w.ok()) g.line();

    bool ok = w.flush();
    if (std::fflush(out) != 0) ok = false;
    if (out != stdout && std::fclose(out) != 0) ok = false;
    if (!ok) {
        std::fputs("gen_log: write failed\n", stderr);
        return 1;
    }
    return 0;
}
