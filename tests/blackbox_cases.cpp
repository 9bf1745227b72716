// The black-box table: the same cases run the POSIX build and, under Wine,
// the Windows build.
#include "blackbox.h"
#include "sjis.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>

using namespace std::string_literals;

namespace bb {

namespace {

using sjis::bad_option;
using sjis::cannot_open;
using sjis::cannot_read;
using sjis::cannot_read_stdin;
using sjis::cannot_remove;
using sjis::cannot_rename;
using sjis::cannot_replace;
using sjis::cannot_write;
using sjis::crlf;
using sjis::E;
using sjis::FILE_WORD;
using sjis::help;
using sjis::help_english;
using sjis::help_english_windows;
using sjis::help_windows;
using sjis::no_temp_file;
using sjis::too_many_files;
using sjis::usage;
using sjis::version;
using sjis::W;

// A small build log as the compiler prints it, and what becomes of it.
const std::string LOG =
    "Borland C++ 5.5.1 for Win32 Copyright (c) 1993, 2000 Borland\r\n"
    "sample.cpp:\r\n" +
    W + "8004 sample.cpp 12: 'n' \x82\xc9\x91\xe3\x93\xfc\x82\xb5\x82\xbd\x92\x6c\x82\xcd\x8e\x67\x82\xed\x82\xea\x82\xc4\x82\xa2\x82\xc8\x82\xa2\r\n" +
    E + "2451 sample.cpp 42: \x96\xa2\x92\xe8\x8b\x60\x82\xcc\x83\x56\x83\x93\x83\x7b\x83\x8b 'x'\r\n" +
    E + "2379 C:\\My Files\\b.cpp 7: \x8d\x5c\x95\xb6\x83\x47\x83\x89\x81\x5b\r\n"
    "*** 2 errors in Compile ***\r\n";
const std::string LOG_OUT =
    "Borland C++ 5.5.1 for Win32 Copyright (c) 1993, 2000 Borland\r\n"
    "sample.cpp:\r\n"
    "sample.cpp 12:" + W + "8004: 'n' \x82\xc9\x91\xe3\x93\xfc\x82\xb5\x82\xbd\x92\x6c\x82\xcd\x8e\x67\x82\xed\x82\xea\x82\xc4\x82\xa2\x82\xc8\x82\xa2\r\n"
    "sample.cpp 42:" + E + "2451: \x96\xa2\x92\xe8\x8b\x60\x82\xcc\x83\x56\x83\x93\x83\x7b\x83\x8b 'x'\r\n"
    "C:\\My Files\\b.cpp 7:" + E + "2379: \x8d\x5c\x95\xb6\x83\x47\x83\x89\x81\x5b\r\n"
    "*** 2 errors in Compile ***\r\n";

// Large enough that a 64 KiB file system cannot hold two copies of it.
// The text with its CRs gone: LF-only lines, which the output gathers in its
// own buffer, so that a failed output shows only at the final flush or close.
std::string lf_only(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

std::string big_log() {
    std::string s;
    while (s.size() < 40 * 1024) s += LOG;
    return s;
}
std::string big_log_out() {
    std::string s;
    while (s.size() < 40 * 1024) s += LOG_OUT;
    return s;
}

// s again and again until the text has at least `size` bytes.
std::string repeated(const std::string& s, size_t size) {
    std::string r;
    while (r.size() < size) r += s;
    return r;
}

// CR LF lines, LF lines and lone CRs by turns: the output is gathered from
// many pieces of both kinds.
std::string mixed_line_ends(bool converted) {
    std::string s;
    for (int i = 0; i < 500; ++i) {
        std::string n = std::to_string(i) + std::string(i % 97, 'x');
        s += converted ? "f" + n + ".cpp " + n + ":" + E + "2100: crlf\r\n" : E + "2100 f" + n + ".cpp " + n + ": crlf\r\n";
        s += converted ? "lf " + n + "\r\n" : "lf " + n + "\n";
        s += converted ? "lone " + n + "\r\n" : "lo\rne " + n + "\r\n";
    }
    return s;
}

void add_pipe_cases(std::vector<test_case>& t) {
    const std::string long_text(5000, 'x');
    const std::string exact(2047, 'y');
    const std::string far_colon = E + "2100 " + std::string(2100, 'a') + " 1: t\n";
    const std::string long_error_tail = std::string(3000, 'z');
    t.push_back(make("empty input").in("").out(""));
    t.push_back(make("the build log").in(LOG).out(LOG_OUT));
    t.push_back(make("LF lines get CR LF").in(E + "2100 sample.cpp 42: text\n" + W + "8100 sample.cpp 42: text\n")
                    .out("sample.cpp 42:" + E + "2100: text\r\nsample.cpp 42:" + W + "8100: text\r\n"));
    t.push_back(make("a CR inside a line vanishes").in("a\rb\nc\r\r\n\r\n").out("ab\r\nc\r\n\r\n"));
    t.push_back(make("CRs inside a message line").in(E + "2100 a\r.cpp 1\r: t\r\n").out("a.cpp 1:" + E + "2100: t\r\n"));
    t.push_back(make("Ctrl-Z ends the input").in("x\n\x1ay\n").out("x\r\n"));
    t.push_back(make("nothing after Ctrl-Z counts").in("a\n\x1a" + std::string(3 << 20, 'j')).out("a\r\n"));
    t.push_back(make("Ctrl-Z inside a line").in("ab\x1a" "cd\nef\n").out("ab"));
    t.push_back(make("last line without a line feed").in("a\n" + E + "2100 f.cpp 3: t").out("a\r\nf.cpp 3:" + E + "2100: t"));
    t.push_back(make("line ends of every kind by turns").in(mixed_line_ends(false)).out(mixed_line_ends(true)));
    t.push_back(make("a CR at the very end").in("a\r").out("a"));
    t.push_back(make("NUL bytes are kept").in("a\0b\n"s + E + "2100 f\0g.cpp 1: t\0u\n"s + "\0"s)
                    .out("a\0b\r\nf\0g.cpp 1:"s + E + "2100: t\0u\r\n\0"s));
    t.push_back(make("percent signs").in("100% %s %d %n\n").out("100% %s %d %n\r\n"));
    t.push_back(make("a long plain line").in(long_text + "\n" + long_text).out(long_text + "\r\n" + long_text));
    t.push_back(make("a line of exactly 2047 bytes").in(exact + "\n" + exact + "y\n").out(exact + "\r\n" + exact + "y\r\n"));
    t.push_back(make("a long error line").in(E + "2100 x.cpp 10: " + long_error_tail + "\n")
                    .out("x.cpp 10:" + E + "2100: " + long_error_tail + "\r\n"));
    t.push_back(make("a colon beyond the first 2047 bytes").in(far_colon).out(crlf(far_colon)));
    t.push_back(make("a header in the second piece of a long line")
                    .in(std::string(2047, 'p') + E + "2100 a.cpp 1: t\n" + std::string(4094, 'q') + W + "8100 b 2: u\n")
                    .out(std::string(2047, 'p') + E + "2100 a.cpp 1: t\r\n" + std::string(4094, 'q') + W + "8100 b 2: u\r\n"));
    t.push_back(make("CRs do not count towards the 2047 bytes")
                    .in(E + "2100 " + std::string(3000, '\r') + "a 1: t\n").out("a 1:" + E + "2100: t\r\n"));
    t.push_back(make("only CRs for more than a buffer")
                    .in(std::string(3 << 20, '\r') + E + "2100 a 1: t\n").out("a 1:" + E + "2100: t\r\n"));
    t.push_back(make("a line longer than the buffers")
                    .in(E + "2100 a.cpp 9: " + std::string(3 << 20, 'k') + "\nend\n")
                    .out("a.cpp 9:" + E + "2100: " + std::string(3 << 20, 'k') + "\r\nend\r\n"));
}

void add_file_cases(std::vector<test_case>& t) {
    t.push_back(make("file to file").args({"in.txt", "-oout.txt"}).file("in.txt", LOG)
                    .then_file("out.txt", LOG_OUT));
    t.push_back(make("line ends of every kind by turns in a file").args({"in.txt", "-oout.txt"})
                    .file("in.txt", mixed_line_ends(false)).then_file("out.txt", mixed_line_ends(true)));
    t.push_back(make("file to standard output").args({"in.txt"}).file("in.txt", LOG + "tail").out(LOG_OUT + "tail"));
    t.push_back(make("standard input to a file").args({"-oout.txt"}).in(LOG).then_file("out.txt", LOG_OUT));
    t.push_back(make("Ctrl-Z in a file").args({"in.txt", "-oout.txt"}).file("in.txt", "a\r\n\x1a" "b\r\n")
                    .then_file("out.txt", "a\r\n"));
    t.push_back(make("an empty file gives an empty output file").args({"-oout.txt", "in.txt"}).file("in.txt", "")
                    .then_file("out.txt", ""));
    t.push_back(make("an existing output is emptied first").args({"in.txt", "-oout.txt"}).file("in.txt", "new\n")
                    .file("out.txt", std::string(10000, 'o')).then_file("out.txt", "new\r\n"));
    t.push_back(make("-O is -o").args({"-Oout.txt", "in.txt"}).file("in.txt", "x\n").then_file("out.txt", "x\r\n"));
    t.push_back(make("the last -o wins").args({"-oa.txt", "in.txt", "-ob.txt"}).file("in.txt", "x\n")
                    .then_file("b.txt", "x\r\n"));
    t.push_back(make("an output name may begin with a dash").args({"in.txt", "-o-out"}).file("in.txt", "x\n")
                    .then_file("-out", "x\r\n"));
    t.push_back(make("-o alone on standard input writes standard output").args({"-o"}).in(LOG).out(LOG_OUT));
    t.push_back(make("a missing input leaves the output alone").args({"missing.txt", "-oout.txt"})
                    .file("out.txt", "keep\n").out(cannot_open("missing.txt")).status(1));
    t.push_back(make("an output in a missing folder").args({"in.txt", "-onone/out.txt"}).file("in.txt", "x\n")
                    .out(cannot_open("none/out.txt")).status(1));
    // An output that cannot be emptied, or whose kind cannot be told, is left as it was.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string fault, win_fault;
    } unopened[] = {
        {"an output file that cannot be emptied", {"in.txt", "-oout.txt"}, "ftruncate:error=EIO:name=out.txt",
         "SetEndOfFile:error=ERROR_ACCESS_DENIED:path=out.txt"},
        {"an output file whose kind cannot be told", {"in.txt", "-oout.txt"}, "",
         "GetFileType:error=ERROR_ACCESS_DENIED:path=out.txt"},
    };
    for (const auto& u : unopened) {
        auto row = [&](const std::string& name) {
            return make(name).args(u.args).file("in.txt", LOG).file("out.txt", "keep\n" + LOG)
                .out(cannot_open("out.txt")).status(1);
        };
        if (!u.fault.empty()) t.push_back(row(u.name).fault(u.fault));
        if (!u.win_fault.empty()) t.push_back(row(std::string(u.name) + ", on Windows").win_fault(u.win_fault));
    }
    t.push_back(make("a folder as the input").args({"sub"}).dir("sub").out(cannot_open("sub")).status(1));
    t.push_back(make("a folder as the output").args({"in.txt", "-osub"}).file("in.txt", "x\n").dir("sub")
                    .out(cannot_open("sub")).status(1));
    t.push_back(make("an empty file name").args({""}).out(cannot_open("")).status(1));
    t.push_back(make("wildcards arrive as typed").args({"*.txt"}).file("a.txt", "x\n").out(cannot_open("*.txt")).status(1));
    t.push_back(make("a Shift_JIS file name").args({FILE_WORD + ".log"}).file(FILE_WORD + ".log", LOG).out(LOG_OUT)
                    .sjis_names());
    t.push_back(make("a file that fails to read").args({"/proc/self/mem"}).out(cannot_read("/proc/self/mem")).status(1)
                    .posix_only().linux_only());
    t.push_back(make("standard input that fails to read").stdin_is(stdin_from::directory).out(cannot_read_stdin)
                    .status(1).posix_only().linux_only());
    t.push_back(make("a full output file").args({"in.txt", "-o/dev/full"}).file("in.txt", "x\n")
                    .out(cannot_write("/dev/full")).status(1).posix_only().linux_only());
    t.push_back(make("a full standard output").args({"in.txt"}).file("in.txt", LOG).stdout_is(stdout_to::dev_full)
                    .status(1).posix_only());
    t.push_back(make("a closed standard output").in(big_log()).stdout_is(stdout_to::closed_pipe).status(1));
    // An input without end: only the failed write can end the run.
    t.push_back(make("a full output file and an endless input").args({"-o/dev/full"}).stdin_from_file("/dev/zero")
                    .out(cannot_write("/dev/full")).status(1).posix_only().linux_only());
    t.push_back(make("a terminal sees each line as it comes").in(LOG).stdout_is(stdout_to::terminal).out(LOG_OUT));
    // A writer that waits after its first line, as a build does: that line,
    // converted, is out before the writer goes on.
    const std::string first = E + "2451 a.cpp 1: x\r\n";
    const std::string first_out = "a.cpp 1:" + E + "2451: x\r\n";
    const struct {
        const char* name;
        std::string in, out;
    } held[] = {
        {"a pipe's first line is out before its writer goes on", first + LOG, first_out + LOG_OUT},
        {"a pipe's first LF line is out before its writer goes on", lf_only(first + LOG), first_out + LOG_OUT},
        {"a pipe's first plain line is out before a long rest comes", big_log(), big_log_out()},
    };
    for (const auto& h : held) t.push_back(make(h.name).in(h.in).held_after_first_line().out(h.out));
    // Where the pipe cannot be asked whether a read would wait, what came is
    // shown all the same, and nothing is lost.
    t.push_back(make("a pipe's first line is out before its writer goes on, though it cannot be polled")
                    .in(first + LOG).held_after_first_line().fault("poll:error=ENOMEM").out(first_out + LOG_OUT));
    t.push_back(make("a pipe's first line is out before its writer goes on, though it cannot be peeked")
                    .in(first + LOG).held_after_first_line().win_fault("PeekNamedPipe:error=ERROR_ACCESS_DENIED")
                    .out(first_out + LOG_OUT));
    t.push_back(make("a full disk keeps what was written").args({"in.txt", "-o{O}/out.txt"})
                    .file("in.txt", big_log() + big_log()).on(disk::small)
                    .out(cannot_write("{O}/out.txt"))
                    .then_starts("{O}/out.txt", big_log_out() + big_log_out()).status(1));
}


// Standard input that is the output file, another file, or a device.
void add_standard_input_cases(std::vector<test_case>& t) {
    // Under Wine the standard input is a handle inherited from a Linux parent.
    t.push_back(make("standard input from the output file").args({"-ox.log"}).stdin_from_file("x.log")
                    .file("x.log", LOG).out(cannot_open("x.log")).status(1));
    // Where standard input's kind or identity cannot be read, it may be the output file.
    const struct {
        const char* name;
        const char* fault;
        const char* win_fault;
    } untold[] = {
        {"standard input whose identity cannot be read", "fstat:error=EIO:when=3",
         "GetFileInformationByHandle:error=ERROR_ACCESS_DENIED:path=<stdin>;"
         "GetProcAddress:error=ERROR_PROC_NOT_FOUND:name=NtQueryInformationFile"},
        {"standard input whose kind cannot be told", nullptr, "GetFileType:error=ERROR_ACCESS_DENIED:path=<stdin>"},
    };
    for (const auto& u : untold) {
        auto row = [&](const std::string& name) {
            return make(name).args({"-ox.log"}).stdin_from_file("x.log").file("x.log", LOG)
                .out(cannot_open("x.log")).status(1);
        };
        if (u.fault) t.push_back(row(u.name).fault(u.fault));
        t.push_back(row(std::string(u.name) + ", on Windows").win_fault(u.win_fault));
    }
    t.push_back(make("standard input from the output file by its absolute name").args({"-o{S}/x.log"})
                    .stdin_from_file("x.log").file("x.log", LOG).out(cannot_open("{S}/x.log")).status(1));
    t.push_back(make("standard input from another file").args({"-oout.log"}).stdin_from_file("x.log")
                    .file("x.log", LOG).then_file("out.log", LOG_OUT));
    t.push_back(make("a device at both ends").args({"-o/dev/null"}).stdin_from_file("/dev/null").posix_only());
}


void add_command_line_cases(std::vector<test_case>& t) {
    t.push_back(make("-? prints the usage").args({"-?"}).out(usage).status(1));
    t.push_back(make("-? reads no input").args({"-?"}).in(big_log()).out(usage).status(1));
    t.push_back(make("-? with more bytes").args({"-?xyz"}).out(usage).status(1));
    t.push_back(make("-? after a file name and -o").args({"in.txt", "-oout.txt", "-?"}).file("in.txt", "x\n")
                    .out(usage).status(1));
    t.push_back(make("a dash alone").args({"-"}).out(bad_option("-")).status(1));
    t.push_back(make("two dashes").args({"--o"}).out(bad_option("--o")).status(1));
    t.push_back(make("an unknown option").args({"-x", "-?"}).out(bad_option("-x")).status(1));
    t.push_back(make("a double-byte option").args({"-\x83\x49"}).out(bad_option("-\x83\x49")).status(1));
    t.push_back(make("two file names").args({"a.txt", "b.txt"}).file("a.txt", "x\n").out(too_many_files).status(1));
    t.push_back(make("a bad option before the second name").args({"a.txt", "-x", "b.txt"}).out(bad_option("-x")).status(1));
    t.push_back(make("nothing after the second name is looked at").args({"a.txt", "b.txt", "-x", "-?"})
                    .out(too_many_files).status(1));
    t.push_back(make("no file is made before a bad argument").args({"-oout.txt", "in.txt", "-q"})
                    .file("in.txt", "x\n").out(bad_option("-q")).status(1));
    // --help and --version as GNU tools have them, and /? as Windows programs.
    {
        // --help and --version speak the locale, as gettext takes it: LC_ALL,
        // LC_MESSAGES, then LANG say whether it is C, else its language, which
        // LANGUAGE may override; LC_CTYPE's codeset (LC_ALL, LC_CTYPE, LANG)
        // whether Japanese shows, and how. The locale needs not be installed:
        // its name's codeset counts then.
        // Lines end LF on POSIX.
        const std::string help_sjis_lf = lf_only(help);
        const std::string help_utf8 = sjis::in_code_set(help_sjis_lf, "UTF-8");
        const std::string help_eucjp = sjis::in_code_set(help_sjis_lf, "EUC-JP");
        struct {
            const char* locale;
            std::vector<std::string> env;
            const std::string& out;
        } const locales[] = {
            {"C", {"LC_ALL=C"}, help_english},
            {"POSIX by LANG", {"LANG=POSIX"}, help_english},
            {"C.UTF-8", {"LC_ALL=C.UTF-8"}, help_english},
            {"nothing set", {}, help_english},
            {"ja_JP.UTF-8", {"LC_ALL=ja_JP.UTF-8"}, help_utf8},
            {"ja_JP.UTF-8 by LANG", {"LANG=ja_JP.UTF-8"}, help_utf8},
            {"ja_JP.SJIS", {"LC_ALL=ja_JP.SJIS"}, help_sjis_lf},
            {"ja_JP.SJIS by LC_CTYPE and LC_MESSAGES", {"LC_CTYPE=ja_JP.SJIS", "LC_MESSAGES=ja_JP.SJIS"}, help_sjis_lf},
            {"ja_JP.eucJP", {"LC_ALL=ja_JP.eucJP"}, help_eucjp},
            {"ja_JP.eucJP by LANG", {"LANG=ja_JP.eucJP"}, help_eucjp},
            {"en_US.UTF-8", {"LANG=en_US.UTF-8"}, help_english},
            {"en_US.UTF-8 by LC_ALL over LANG ja_JP.UTF-8", {"LANG=ja_JP.UTF-8", "LC_ALL=en_US.UTF-8"}, help_english},
            {"de_DE.UTF-8, not installed", {"LANG=de_DE.UTF-8"}, help_english},
            {"ja_JP.ISO-8859-1, which cannot show Japanese", {"LANG=ja_JP.ISO-8859-1"}, help_english},
            // LANGUAGE as gettext has it: a list, its first language with
            // texts decides, and none of them English; never over C.
            {"en_US.UTF-8 and LANGUAGE ja", {"LANG=en_US.UTF-8", "LANGUAGE=ja"}, help_utf8},
            {"en_US.UTF-8 and LANGUAGE fr:ja_JP:en", {"LANG=en_US.UTF-8", "LANGUAGE=fr:ja_JP:en"}, help_utf8},
            {"ja_JP.UTF-8 and LANGUAGE en", {"LANG=ja_JP.UTF-8", "LANGUAGE=en"}, help_english},
            {"ja_JP.UTF-8 and LANGUAGE de:en_US:ja", {"LANG=ja_JP.UTF-8", "LANGUAGE=de:en_US:ja"}, help_english},
            {"ja_JP.UTF-8 and LANGUAGE fr alone", {"LANG=ja_JP.UTF-8", "LANGUAGE=fr"}, help_english},
            {"ja_JP.UTF-8 and an empty LANGUAGE", {"LANG=ja_JP.UTF-8", "LANGUAGE="}, help_utf8},
            {"ja_JP.eucJP and LANGUAGE ja", {"LC_ALL=ja_JP.eucJP", "LANGUAGE=ja"}, help_eucjp},
            {"C and LANGUAGE ja", {"LC_ALL=C", "LANGUAGE=ja"}, help_english},
            {"nothing set and LANGUAGE ja", {"LANGUAGE=ja"}, help_english},
            {"LANG ja_JP.UTF-8 and LC_MESSAGES C", {"LANG=ja_JP.UTF-8", "LC_MESSAGES=C"}, help_english},
            {"LANG ja_JP.UTF-8 and LC_CTYPE C", {"LANG=ja_JP.UTF-8", "LC_CTYPE=C"}, help_english},
        };
        for (const auto& l : locales) {
            make m("--help in the locale " + std::string(l.locale));
            for (const char* unset : {"LC_ALL=", "LC_MESSAGES=", "LC_CTYPE=", "LANG=", "LANGUAGE="}) m.env(unset);
            for (const std::string& e : l.env) m.env(e);
            t.push_back(m.args({"--help"}).in(big_log()).out(l.out).posix_only());
        }
        // Standard output speaks no locale but for --help: -?, the diagnostics
        // and the text (standard error does, add_reason_cases).
        t.push_back(make("-? in a UTF-8 locale").args({"-?"}).env("LC_ALL=ja_JP.UTF-8").out(usage).status(1));
        t.push_back(make("a diagnostic in a UTF-8 locale").args({"-x"}).env("LC_ALL=ja_JP.UTF-8")
                        .out(bad_option("-x")).status(1));
        t.push_back(make("the text in a UTF-8 locale").args({"in.txt"}).env("LC_ALL=ja_JP.UTF-8")
                        .file("in.txt", LOG).out(LOG_OUT));
        t.push_back(make("--help after a file name and -o").args({"in.txt", "-oout.txt", "--help"})
                        .env("LC_ALL=ja_JP.SJIS").file("in.txt", LOG).out(help_sjis_lf).posix_only());
        t.push_back(make("--version").args({"--version"}).env("LC_ALL=ja_JP.UTF-8").in(big_log()).out(version)
                        .posix_only());
        // Windows: code page 932 is Shift_JIS, any other English; CR LF.
        t.push_back(make("--help on Windows").args({"--help"}).in(big_log()).out(help_windows).windows_only()
                        .sjis_names());
        t.push_back(make("/? on Windows").args({"/?"}).out(help_windows).windows_only().sjis_names());
        t.push_back(make("--help on Windows in another code page").args({"--help"}).env("TAGFERRY_WINE_C_LOCALE=1")
                        .out(help_english_windows).windows_only());
        t.push_back(make("--help on Windows and LANGUAGE en").args({"--help"}).env("LANGUAGE=en")
                        .out(help_english_windows).windows_only());
        t.push_back(make("--help on Windows and LANGUAGE fr:ja").args({"--help"}).env("LANGUAGE=fr:ja")
                        .out(help_windows).windows_only());
        t.push_back(make("--version on Windows").args({"--version"}).in(big_log()).out(crlf(version))
                        .windows_only());
        t.push_back(make("--help on a closed standard output").args({"--help"})
                        .stdout_is(stdout_to::closed_at_start).status(1));
    }
    t.push_back(make("a bad option before --version").args({"-x", "--version"}).out(bad_option("-x")).status(1));
    t.push_back(make("a file named --help").args({"./--help"}).file("--help", "x\n").out("x\r\n"));
    t.push_back(make("--helpx is an unknown option").args({"--helpx"}).out(bad_option("--helpx")).status(1));
    t.push_back(make("/? names a file elsewhere").args({"/?"}).out(cannot_open("/?")).status(1).posix_only());
    t.push_back(make("an option after the file name").args({"in.txt", "-oOUT.txt"}).file("in.txt", LOG)
                    .then_file("OUT.txt", LOG_OUT));
}

// ---- In place --------------------------------------------------------------
// Every row of a run with -o alone or the input's own name, in the order of
// the replacement's steps (replace/replace.h): which file the input is; the
// begin; a. the temporary file written; b. the converted file beside the
// input; c. the previous text's second name; d, e. the older backup and the
// backup; f. the input replaced, and each step failing in turn; g. the names
// left; and interrupts, which end a run as a failure does.

const std::string no_links = "link:error=EPERM";
const std::string fat = no_links + ";renameat2:error=EINVAL";  // nor a rename that refuses to replace
// Volumes as the backup name's links meet them.
const struct {
    const char* what;
    std::string fault;
} volumes[] = {{"", ""}, {" without links", no_links}, {" without links or such a rename", fat}};
// Each write cut short, every other one.
const std::string short_writes = "write:short=half:when=1/2";

// The input and an older backup.
make in_place(const std::string& name) {
    return make(name).args({"in.txt", "-o"}).file("in.txt", LOG).file("in.txt.bak", "old\n");
}

// The input and the output named in other spellings, other folders, other
// file systems: which names are one file, and which two.
void add_in_place_which_file_cases(std::vector<test_case>& t) {
    t.push_back(make("in place with -o alone").args({"-o", "in.txt"}).file("in.txt", LOG)
                    .then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG));
    t.push_back(make("in place with the same name").args({"in.txt", "-oin.txt"}).file("in.txt", LOG)
                    .then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG));
    // Windows names fold ASCII case; POSIX names differ by any byte, and the
    // other spelling is another file.
    t.push_back(make("in place with the name in other case").args({"in.txt", "-oIN.TXT"}).file("in.txt", LOG)
                    .then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG).windows_only());
    t.push_back(make("a name in other case is another file").args({"build.log", "-oBuild.log"})
                    .file("build.log", LOG).file("BUILD.LOG", "other\n").then_file("Build.log", LOG_OUT)
                    .posix_only());
    t.push_back(make("the input by another spelling").args({"in.txt", "-o./in.txt"}).file("in.txt", LOG)
                    .then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG));
    t.push_back(make("the input by its absolute name").args({"in.txt", "-o{S}/in.txt"}).file("in.txt", LOG)
                    .then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG));
    t.push_back(make("the input through a link").args({"in.txt", "-olink.txt"}).file("in.txt", LOG)
                    .link("link.txt", "in.txt").then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG)
                    .then_link("link.txt", "in.txt").posix_only());
    t.push_back(make("the input by another hard link").args({"in.txt", "-ohard.txt"}).file("in.txt", LOG)
                    .hardlink("hard.txt", "in.txt").then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG)
                    .then_file("hard.txt", LOG).posix_only());
    t.push_back(make("an input in another folder").args({"sub/in.log", "-o"}).dir("sub").file("sub/in.log", LOG)
                    .then_file("sub/in.log", LOG_OUT).then_file("sub/in.log.bak", LOG));

    const std::string ro_gu = "\x83\x8d\x83\x4f";  // ロ グ
    const std::string ro_ba = "\x83\x8d\x83\x6f";  // ロ バ: the trail byte of グ with bit 5 set
    t.push_back(make("a Shift_JIS trail byte is no letter").args({ro_gu + ".txt", "-o" + ro_ba + ".txt"})
                    .file(ro_gu + ".txt", LOG).file(ro_gu + ".txt.bak", "old").then_file(ro_ba + ".txt", LOG_OUT)
                    .sjis_names());
    t.push_back(make("a and di are two names").args({"\x83\x41.log", "-o\x83\x61.log"}).file("\x83\x41.log", LOG)
                    .then_file("\x83\x61.log", LOG_OUT).sjis_names());
    t.push_back(make("letters after a double-byte character still fold").args({ro_gu + "a.txt", "-o" + ro_gu + "A.TXT"})
                    .file(ro_gu + "a.txt", LOG).then_file(ro_gu + "a.txt", LOG_OUT).then_file(ro_gu + "a.txt.bak", LOG)
                    .sjis_names().windows_only());

    const std::string long_name = std::string(246, 'n') + ".log";
    t.push_back(make("a 250-byte name across file systems").args({"{S}/" + long_name, "-o"}).file(long_name, LOG)
                    .file(long_name + ".bak", "old").in_dir("{O}").on(disk::other).then_file(long_name, LOG_OUT)
                    .then_file(long_name + ".bak", LOG).posix_only());  // beyond MAX_PATH on Windows
    t.push_back(make("an input in another folder across file systems").args({"{S}/sub/in.log", "-o"}).dir("sub")
                    .file("sub/in.log", LOG).file("sub/in.log.bak", "old").in_dir("{O}").on(disk::other)
                    .then_file("sub/in.log", LOG_OUT).then_file("sub/in.log.bak", LOG));

    t.push_back(make("a trail byte 0x5C is no folder separator").args({"sub/\x95\x5c.log", "-o"}).dir("sub")
                    .file("sub/\x95\x5c.log", LOG).then_file("sub/\x95\x5c.log", LOG_OUT)
                    .then_file("sub/\x95\x5c.log.bak", LOG).sjis_names());
    t.push_back(make("an input that is a symbolic link").args({"link.log", "-o"}).file("in.log", LOG)
                    .link("link.log", "in.log").then_file("link.log", LOG_OUT).then_file("link.log.bak", LOG)
                    .posix_only());

    // Fresh file systems number their first files alike. Wine shows every
    // Unix mount as drive Z: with one volume serial number: there the two
    // are one file, as the safe mistake (a size or a time read from two
    // handles apart can differ for one file being written): the input is
    // converted in place, and the other file is left as it was.
    for (const bool same_size : {false, true}) {
        const std::string other = same_size ? std::string(LOG.size(), 'o') : "other\n";
        const std::string what = same_size ? "one inode number and one size on two file systems"
                                           : "one inode number on two file systems";
        t.push_back(make(what + " is two files").args({"{O}/one/in.log", "-o{O}/two/in.log"}).on(disk::two_fresh)
                        .file("{O}/one/in.log", LOG).file("{O}/two/in.log", other).aged(60).posix_only()
                        .then_file("{O}/two/in.log", LOG_OUT));
        t.push_back(make(what + " is one file under Wine").args({"{O}/one/in.log", "-o{O}/two/in.log"})
                        .on(disk::two_fresh).file("{O}/one/in.log", LOG).file("{O}/two/in.log", other).aged(60)
                        .windows_only().then_file("{O}/one/in.log", LOG_OUT).then_file("{O}/one/in.log.bak", LOG));
    }
}

// The begin: only a regular file is replaced; its lock, or none where the
// file system has none; the temporary file in the working folder, or beside
// the input where that folder takes no new file.
void add_in_place_begin_cases(std::vector<test_case>& t) {
    t.push_back(make("a missing input in place").args({"in.txt", "-o"}).out(cannot_open("in.txt")).status(1));
    // Only a regular file is replaced; anything else stays as it was.
    t.push_back(make("in place of a FIFO").args({"f", "-o"}).fifo("f").out(cannot_replace("f")).status(1));
    t.push_back(make("in place of a device").args({"n", "-o"}).null_device("n").out(cannot_replace("n")).status(1));
    t.push_back(make("in place of a device by its own name").args({"n", "-on"}).null_device("n")
                    .out(cannot_replace("n")).status(1));
    t.push_back(make("in place of a device by another name").args({"{S}/n", "-o./n"}).null_device("n")
                    .out(cannot_replace("{S}/n")).status(1));
    t.push_back(make("in place of NUL").args({"NUL", "-o"}).out(cannot_replace("NUL")).status(1).windows_only());

    // A file system without locks (some network shares): the run goes on unlocked.
    for (const std::string err : {"ENOLCK", "EOPNOTSUPP"}) {
        t.push_back(make("in place where flock fails with " + err).args({"in.txt", "-o"}).file("in.txt", LOG)
                        .file("in.txt.bak", "old\n").fault("flock:error=" + err).then_file("in.txt", LOG_OUT)
                        .then_file("in.txt.bak", LOG));
    }
    // No lock to be had: the run goes on unlocked, as on a file system without locks.
    const std::string no_lock[] = {"CreateMutexA:error=ERROR_ACCESS_DENIED",
                                   "WaitForSingleObject:error=ERROR_INVALID_HANDLE"};
    for (const std::string& lock : no_lock) {
        t.push_back(make("in place where " + lock.substr(0, lock.find(':')) + " fails").args({"in.txt", "-o"})
                        .file("in.txt", LOG).file("in.txt.bak", "old\n").win_fault(lock)
                        .then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG));
    }

    t.push_back(make("the temporary file lives in the working folder").args({"../in.txt", "-o"}).dir("work")
                    .file("in.txt", LOG).file("work/TMP1.$$$", "mine").in_dir("work")
                    .then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG));
    t.push_back(make("a folder named TMP1.$$$").args({"in.txt", "-o"}).dir("TMP1.$$$").file("in.txt", "x\n")
                    .then_file("in.txt", "x\r\n").then_file("in.txt.bak", "x\n"));
    t.push_back(make("a folder named TMP1.$$$, refused as Windows refuses it").args({"in.txt", "-o"})
                    .dir("TMP1.$$$").file("in.txt", "x\n")
                    .win_fault("CreateFileA:error=ERROR_ACCESS_DENIED:path=TMP1.$$$:if=folder")
                    .then_file("in.txt", "x\r\n").then_file("in.txt.bak", "x\n"));
    t.push_back(make("a dangling link named TMP1.$$$").args({"in.txt", "-o"}).file("in.txt", "x\n")
                    .link("TMP1.$$$", "victim.txt").then_file("in.txt", "x\r\n").then_file("in.txt.bak", "x\n")
                    .posix_only());
    t.push_back(make("a link to a file named TMP1.$$$").args({"in.txt", "-o"}).file("in.txt", "x\n")
                    .file("victim.txt", "safe").link("TMP1.$$$", "victim.txt").then_file("in.txt", "x\r\n")
                    .then_file("in.txt.bak", "x\n").posix_only());
    t.push_back(make("every temporary name taken").args({"in.txt", "-o"}).file("in.txt", "x\n")
                    .temp_names_taken(65535).out(no_temp_file).status(1));
    t.push_back(make("the last temporary name").args({"sub/in.txt", "-o"}).dir("sub").file("sub/in.txt", LOG)
                    .temp_names_taken(65534).then_file("sub/in.txt", LOG_OUT).then_file("sub/in.txt.bak", LOG));
    // Three names free beside the input, wherever the run starts to look:
    // the converted text's, the previous text's and the older backup's.
    // Under Wine each name tried is a round trip to the Wine server, and
    // 65532 of them took minutes under load: the Windows program meets
    // taken names beside the input in the seam's row of its own.
    t.push_back(make("temporary names taken beside the input").args({"sub/in.txt", "-o"}).dir("sub")
                    .file("sub/in.txt", LOG).file("sub/in.txt.bak", "old").temp_names_taken(65532, "sub", 4)
                    .then_file("sub/in.txt", LOG_OUT).then_file("sub/in.txt.bak", LOG).posix_only());
    // One name free beside the input, TMP7.$$$, which no process's own start
    // (its id times 8) is: the run tries every name of 1..65535 from there,
    // and no other; with one name it cannot keep the previous text.
    t.push_back(make("one temporary name free beside the input").args({"sub/in.txt", "-o"}).dir("sub")
                    .file("sub/in.txt", LOG).file("sub/TMP1.$$$", "").file("sub/TMP2.$$$", "")
                    .file("sub/TMP3.$$$", "").file("sub/TMP4.$$$", "").file("sub/TMP5.$$$", "")
                    .file("sub/TMP6.$$$", "").temp_names_taken(65528, "sub", 8)
                    .out(cannot_rename("sub/in.txt", "sub/in.txt.bak")).status(1).posix_only());

    // Taken names beside the input, as Wine answers them, from the run's own
    // start (the process id 8191 starts it at TMP65529.$$$) round the end of
    // the names: TMP4, TMP5 and TMP6 are the converted text's, the previous
    // text's and the older backup's.
    t.push_back(make("temporary names taken beside the input, round the end of the names").args({"sub/in.txt", "-o"})
                    .dir("sub").file("sub/in.txt", LOG).file("sub/in.txt.bak", "old").file("sub/TMP1.$$$", "")
                    .file("sub/TMP2.$$$", "").file("sub/TMP3.$$$", "").temp_names_taken(7, "sub", 65529)
                    .win_fault("GetCurrentProcessId:answer=8191")
                    .then_file("sub/in.txt", LOG_OUT).then_file("sub/in.txt.bak", LOG));

    // The working folder refuses a new file: by its mode (as another user,
    // when the tests run as root), a read-only volume, or Windows' answer.
    const std::string mine_then = "mine/my.log";
    auto from_read_only = [&](const std::string& what) {
        return make("in place from a working folder that " + what).args({"-o", "../mine/my.log"}).dir("ro", 0555)
            .dir("mine", 0777).file(mine_then, LOG).in_dir("ro").then_file(mine_then, LOG_OUT)
            .then_file(mine_then + ".bak", LOG);
    };
    t.push_back(from_read_only("may not be written").as_other_user());
    t.push_back(from_read_only("is on a read-only volume").fault("open:error=EROFS:name=TMP1.$$$"));
    t.push_back(from_read_only("refuses a new file on Windows")
                    .win_fault("CreateFileA:error=ERROR_ACCESS_DENIED:path=TMP1.$$$:when=1"));
    // Neither folder takes it: the message names the one the user is in.
    t.push_back(make("in place where neither folder takes a new file").args({"-o", "../mine/my.log"})
                    .dir("ro", 0555).dir("mine").file(mine_then, LOG).in_dir("ro")
                    .fault("open:error=EROFS:path=TMP").out(cannot_open("TMP1.$$$")).status(1));
    t.push_back(make("a working folder that may not be written").args({"in.txt", "-o"}).dir("ro", 0555)
                    .file("ro/in.txt", "x\n").in_dir("ro").as_other_user().out(cannot_open("TMP1.$$$")).status(1));

    t.push_back(make("in place needs no standard output").args({"in.txt", "-o"}).file("in.txt", LOG)
                    .stdout_is(stdout_to::closed_at_start).then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG));
}

// a. The temporary file written, given the input's owner, group and bits,
// synced and closed; where that fails, the input and the older backup stay.
void add_in_place_write_cases(std::vector<test_case>& t) {
    t.push_back(make("a full disk under the temporary file").args({"{S}/in.txt", "-o"}).file("in.txt", big_log() + big_log())
                    .file("in.txt.bak", "old").in_dir("{O}").on(disk::small).out(cannot_write("TMP1.$$$")).status(1));
    t.push_back(make("LF lines and a full disk under the temporary file").args({"{S}/in.txt", "-o"})
                    .file("in.txt", lf_only(big_log() + big_log())).file("in.txt.bak", "old").in_dir("{O}")
                    .on(disk::small).out(cannot_write("TMP1.$$$")).status(1));
    t.push_back(make("in place beyond the file size limit").args({"in.txt", "-o"}).file("in.txt", big_log())
                    .file("in.txt.bak", "old").file_size_limit(16384).out(cannot_write("TMP1.$$$")).status(1));

    // The temporary file fails at its end: the input and the older backup stay.
    for (const std::string call : {"fsync", "close"}) {
        t.push_back(make("in place, a failed " + call + " of the temporary file").args({"in.txt", "-o"})
                        .file("in.txt", LOG).file("in.txt.bak", "old\n").fault(call + ":error=EIO:path=TMP")
                        .out(cannot_write("TMP1.$$$")).status(1));
    }
    // The owner refused permission bits on a file of their own: a file
    // system that holds none (FAT), which is no failure.
    t.push_back(make("in place where the file system holds no permission bits").args({"in.txt", "-o"})
                    .file("in.txt", LOG).file("in.txt.bak", "old\n").fault("fchmod:error=EPERM:path=TMP")
                    .then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG));
    // Permission bits refused for another reason than FAT: a failure.
    t.push_back(in_place("in place, the permission bits of the temporary file fail")
                    .fault("fchmod:error=EIO:path=TMP").out(cannot_write("TMP1.$$$")).status(1));
    // The converted text never replaces the input unless it is on disk.
    t.push_back(make("in place, a failed FlushFileBuffers of the temporary file").args({"in.txt", "-o"})
                    .file("in.txt", LOG).file("in.txt.bak", "old\n")
                    .win_fault("FlushFileBuffers:error=ERROR_WRITE_FAULT:path=TMP")
                    .out(cannot_write("TMP1.$$$")).in_english()
                    .err("tagferry: in.txt: cannot write the converted text (TMP1.$$$): Input/output error\n").status(1));
    // Killed at its first byte: the temporary file was never anyone else's to read.
    t.push_back(make("the temporary file is its owner's alone from the start").args({"in.txt", "-o"})
                    .file("in.txt", LOG, 0644).fault("write:signal=KILL:path=TMP:when=1").status(128 + 9)
                    .then_file("TMP1.$$$", "", 0600));

    t.push_back(make("short writes in place").args({"in.txt", "-o"}).file("in.txt", mixed_line_ends(false))
                    .fault(short_writes).then_file("in.txt", mixed_line_ends(true))
                    .then_file("in.txt.bak", mixed_line_ends(false)));
    t.push_back(make("short writes in place across file systems").args({"{S}/in.txt", "-o"})
                    .file("in.txt", mixed_line_ends(false)).in_dir("{O}").on(disk::other).fault(short_writes)
                    .then_file("in.txt", mixed_line_ends(true)).then_file("in.txt.bak", mixed_line_ends(false)));

    t.push_back(make("the permission bits are kept").args({"in.txt", "-o"}).file("in.txt", "x\n", 0640)
                    .then_file("in.txt", "x\r\n", 0640).then_file("in.txt.bak", "x\n", 0640).posix_only());
    t.push_back(make("the permission bits kept across file systems").args({"{S}/in.txt", "-o"})
                    .file("in.txt", "x\n", 0604).in_dir("{O}").on(disk::other)
                    .then_file("in.txt", "x\r\n", 0604).then_file("in.txt.bak", "x\n", 0604).posix_only());

    // What the replaced file keeps: its owner, group, set-ID and read-only bits.
    t.push_back(make("root keeps the owner, the group and the set-ID bits").args({"a.log", "-o"})
                    .file("a.log", LOG, 06755).owned_by(65534, 65534).then_file("a.log", LOG_OUT, 06755)
                    .then_owned_by(65534, 65534).then_file("a.log.bak", LOG, 06755).then_owned_by(65534, 65534));
    // Protected hard links refuse a link to another's set-ID file: the
    // backup is a copy, and the copy's owner is the one who runs.
    t.push_back(make("set-ID bits go with an owner that cannot be kept").args({"in.txt", "-o"})
                    .file("in.txt", LOG, 06666).owned_by(0, 0).as_other_user()
                    .then_file("in.txt", LOG_OUT, 0666).then_owned_by(65534, 65534)
                    .then_file("in.txt.bak", LOG, 0666).then_owned_by(65534, 65534));

    t.push_back(make("the group kept when only the group can be given").args({"in.txt", "-o"})
                    .file("in.txt", LOG, 02664).owned_by(0, 100).as_other_user_in(100)
                    .then_file("in.txt", LOG_OUT, 02664).then_owned_by(65534, 100)
                    .then_file("in.txt.bak", LOG, 02664).then_owned_by(0, 100));

    // An owner that cannot be given at all, or only the group: the set-ID
    // bit whose owner is not kept goes.
    t.push_back(make("set-ID bits go when the owner cannot be given").args({"a.log", "-o"})
                    .file("a.log", LOG, 06755).owned_by(65534, 65534).fault("fchown:error=EPERM")
                    .then_file("a.log", LOG_OUT, 0755).then_owned_by(0, 0)
                    .then_file("a.log.bak", LOG, 06755).then_owned_by(65534, 65534));
    t.push_back(make("set-group-ID kept when only the group can be given").args({"a.log", "-o"})
                    .file("a.log", LOG, 06755).owned_by(65534, 65534).fault("fchown:error=EPERM:when=1")
                    .then_file("a.log", LOG_OUT, 02755).then_owned_by(0, 65534)
                    .then_file("a.log.bak", LOG, 06755).then_owned_by(65534, 65534));

    t.push_back(make("a read-only input and a read-only older backup").args({"in.txt", "-o"})
                    .file("in.txt", "x\n", 0444).file("in.txt.bak", "old", 0444)
                    .then_file("in.txt", "x\r\n", 0444).then_file("in.txt.bak", "x\n", 0444));

    // The bits go with the text exactly. Wine cannot carry them (a DACL
    // gives the group the owner's bits): there the text is its owner's
    // alone, read-only where the input is, never wider than the input; the
    // backup, a link, keeps its own; and no umask widens what stays.
    for (int mode : {0600, 0640, 0644, 0444}) {
        char octal[8];
        (void)std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
        t.push_back(make(std::string("the bits ") + octal + " under the umask 002").args({"in.txt", "-o"})
                        .file("in.txt", LOG, mode).file("in.txt.bak", "old", mode).umask(02)
                        .then_file("in.txt", LOG_OUT, mode).under_wine_mode(mode & 0200 ? 0600 : 0400)
                        .then_file("in.txt.bak", LOG, mode).under_wine_mode(mode));
    }
    // Under Wine, the bits of the temporary file while it is written.
    t.push_back(make("the temporary file is its owner's alone").args({"in.txt", "-o"}).file("in.txt", LOG)
                    .win_fault("ReadFile:error=ERROR_IO_DEVICE:path=in.txt;DeleteFileA:error=ERROR_ACCESS_DENIED:path=TMP1.$$$")
                    .out(cannot_read("in.txt") + cannot_remove("TMP1.$$$")).status(1)
                    .then_file("TMP1.$$$", "", 0600).under_wine_mode(0600));
}

// The input's ACL and extended attributes (Linux), on the text and on a
// backup that is a copy. The named entry widens the mask to rw-, past what
// the owning group itself is granted.
// On Windows the DACL.
void add_in_place_attribute_cases(std::vector<test_case>& t) {
    const std::string origin = "user.origin=build";
    const std::string kept = "user::rw-,user:65534:rw-,group::r--,mask::rw-,other::r--";
    const std::string bare = "user::rw-,group::r--,other::r--";
    auto with_acl = [&](const std::string& name, const std::string& acl = "u:65534:rw,g::r") {
        return make(name).args({"in.log", "-o"}).file("in.log", LOG, 0644).with_attrs(acl, origin);
    };
    t.push_back(with_acl("the ACL and extended attributes go with the text")
                    .then_file("in.log", LOG_OUT, 0664).then_attrs(kept, origin)
                    .then_file("in.log.bak", LOG, 0664).then_attrs(kept, origin));
    t.push_back(with_acl("the ACL and extended attributes go with a backup that is a copy").fault("link:error=EPERM")
                    .then_file("in.log", LOG_OUT, 0664).then_attrs(kept, origin)
                    .then_file("in.log.bak", LOG, 0664).then_attrs(kept, origin));
    t.push_back(with_acl("the ACL and extended attributes across file systems").args({"{S}/in.log", "-o"})
                    .in_dir("{O}").on(disk::other)
                    .then_file("in.log", LOG_OUT, 0664).then_attrs(kept, origin)
                    .then_file("in.log.bak", LOG, 0664).then_attrs(kept, origin));
    // Run by the owner: the attributes go on before the bits take write away.
    const std::string read_only = "user::r--,user:0:r--,group::r--,mask::r--,other::r--";
    t.push_back(make("a read-only input keeps its attributes").args({"in.log", "-o"}).file("in.log", LOG, 0444)
                    .owned_by(65534, 65534).with_attrs("u:0:r", origin).as_other_user()
                    .then_file("in.log", LOG_OUT, 0444).then_attrs(read_only, origin)
                    .then_file("in.log.bak", LOG, 0444).then_attrs(read_only, origin));
    // Refused, the ACL goes, and the group bits are what the owning group
    // was granted, never the mask: no one gains access.
    t.push_back(with_acl("no ACL given: the group bits are the owning group's").fault("fsetxattr:error=EOPNOTSUPP")
                    .then_file("in.log", LOG_OUT, 0644).then_attrs(bare, "")
                    .then_file("in.log.bak", LOG, 0664).then_attrs(kept, origin));
    t.push_back(with_acl("no ACL given to the copy either").fault("fsetxattr:error=EOPNOTSUPP;link:error=EPERM")
                    .then_file("in.log", LOG_OUT, 0644).then_attrs(bare, "")
                    .then_file("in.log.bak", LOG, 0644).then_attrs(bare, ""));
    // The owning group granted more than the mask lets through: it keeps
    // only what it had.
    t.push_back(with_acl("no ACL given: the mask still limits the owning group", "u:65534:r,g::rwx,m::r")
                    .fault("fsetxattr:error=EOPNOTSUPP")
                    .then_file("in.log", LOG_OUT, 0644).then_attrs(bare, "")
                    .then_file("in.log.bak", LOG, 0644)
                    .then_attrs("user::rw-,user:65534:r--,group::rwx,mask::r--,other::r--", origin));
    // A default ACL of the folder where a file is made, which the input
    // lacks, stays off the text and off a backup that is a copy.
    for (const char* links : {"", "link:error=EPERM"}) {
        make m(std::string("a folder's default ACL stays off the text") + (*links ? " and its copy" : ""));
        m.args({"in.log", "-o"}).dir("d").with_attrs("d:u:65534:r,d:g::r", "").file("d/in.log", LOG, 0660)
            .in_dir("d").then_file("d/in.log", LOG_OUT, 0660).then_attrs("user::rw-,group::rw-,other::---", "")
            .then_file("d/in.log.bak", LOG, 0660).then_attrs("user::rw-,group::rw-,other::---", "");
        if (*links) m.fault(links);
        t.push_back(m);
    }
    // An attribute too big for the working folder's volume (ext4 holds a
    // block of them) stays off the temporary file only: the text beside the
    // input has it. A full disk is no such refusal.
    const std::string big = "user.big=" + std::string(8000, 'b');
    t.push_back(make("an attribute too big for the working folder's volume").args({"{O}/in.log", "-o"})
                    .on(disk::other).file("{O}/in.log", LOG, 0644).with_attrs("", big)
                    .then_file("{O}/in.log", LOG_OUT, 0644).then_attrs(bare, big)
                    .then_file("{O}/in.log.bak", LOG, 0644).then_attrs(bare, big));
    t.push_back(make("an attribute refused for want of space on a full disk fails the run").args({"{S}/in.log", "-o"})
                    .file("in.log", LOG).with_attrs("", origin).file("{O}/filler", std::string(15 * 4096, 'x'))
                    .in_dir("{O}").on(disk::small).fault("fsetxattr:error=ENOSPC:name=TMP1.$$$")
                    .out(cannot_write("TMP1.$$$")).status(1));
    // A failing disk is no refusal: the run fails, and nothing changes.
    t.push_back(with_acl("an attribute that fails to be written fails the run").file("in.log.bak", "old\n")
                    .fault("fsetxattr:error=EIO").out(cannot_write("TMP1.$$$")).status(1)
                    .then_file("in.log", LOG, 0664).then_attrs(kept, origin));

    // The input's DACL goes with the converted text, and with a backup
    // that is a copy. Where it cannot be read or given (FAT holds none, a
    // share may refuse), the file keeps its owner-only rules: no failure.
    const struct {
        const char* what;
        std::string fault;
    } dacl_refused[] = {
        {"the input's DACL refused to the converted text",
         "SetKernelObjectSecurity:error=ERROR_ACCESS_DENIED:path=TMP"},
        {"the input's DACL unreadable", "GetKernelObjectSecurity:error=ERROR_ACCESS_DENIED:path=in.txt"},
        {"no DACL on the volume", "SetKernelObjectSecurity:error=ERROR_INVALID_FUNCTION"},
        {"without links, the DACL refused to the backup copy",
         "CreateHardLinkA:error=ERROR_NOT_SUPPORTED;SetKernelObjectSecurity:error=ERROR_ACCESS_DENIED:when=2"},
    };
    // As on Windows: Wine, which maps a DACL to permission bits that widen
    // the file's, is never carried one.
    const std::string on_windows = ";GetProcAddress:error=ERROR_PROC_NOT_FOUND:name=wine_get_version";
    for (const auto& d : dacl_refused) {
        t.push_back(make("in place, " + std::string(d.what)).args({"in.txt", "-o"}).file("in.txt", LOG)
                        .file("in.txt.bak", "old\n").win_fault(d.fault + on_windows)
                        .then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG));
    }
}

// b. The converted file gets a name beside the input: moved there, or from
// another file system copied there whole.
void add_in_place_move_cases(std::vector<test_case>& t) {
    t.push_back(make("the working folder on another file system").args({"{S}/in.txt", "-o"}).file("in.txt", LOG)
                    .in_dir("{O}").on(disk::other).then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG));
    t.push_back(make("no room beside the input for the move").args({"{O}/in.txt", "-o"})
                    .file("{O}/in.txt", big_log()).on(disk::small)
                    .out(cannot_rename("TMP1.$$$", "{O}/in.txt")).status(1));
    t.push_back(make("a failed move beside the input keeps the older backup").args({"{O}/in.txt", "-o"})
                    .file("{O}/in.txt", big_log()).file("{O}/in.txt.bak", "old").on(disk::small)
                    .out(cannot_rename("TMP1.$$$", "{O}/in.txt")).status(1));
    t.push_back(make("an input folder that may not be written").args({"ro/in.txt", "-o"}).dir("ro", 0555)
                    .file("ro/in.txt", "x\n").as_other_user().out(cannot_rename("ro/in.txt", "ro/in.txt.bak")).status(1));

    // The copy from another file system fails on its way (its second read, its
    // sync or close; the first temporary file's came first): the input is never
    // replaced by a short or unsynced copy, and the older backup stays.
    const std::string two_mib = repeated(LOG, 2 << 20);
    for (const std::string call : {"read", "fsync", "close"}) {
        t.push_back(make("across file systems, a failed " + call + " of the copy").args({"{S}/in.txt", "-o"})
                        .file("in.txt", two_mib).file("in.txt.bak", "old\n").in_dir("{O}").on(disk::other)
                        .fault(call + ":error=EIO:path=TMP:when=2").out(cannot_rename("TMP1.$$$", "{S}/in.txt"))
                        .status(1));
    }
    t.push_back(make("in place, a failed FlushFileBuffers of the copy beside the input").args({"{S}/in.txt", "-o"})
                    .file("in.txt", LOG).file("in.txt.bak", "old\n").in_dir("{O}").on(disk::other)
                    .win_fault("FlushFileBuffers:error=ERROR_WRITE_FAULT:when=2:path=TMP")
                    .out(cannot_rename("TMP1.$$$", "{S}/in.txt")).in_english()
                    .err("tagferry: {S}/in.txt: cannot copy the converted text into the file's folder (TMP1.$$$): "
                         "Input/output error\n").status(1));
    t.push_back(make("in place across file systems without renameat2").args({"{S}/in.txt", "-o"})
                    .file("in.txt", LOG).in_dir("{O}").on(disk::other).fault("renameat2:error=ENOSYS")
                    .then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG));
    // Linked beside the input, the converted text keeps its first name: the
    // second one goes again.
    t.push_back(make("without renameat2, the move beside the input fails at its unlink").args({"in.txt", "-o"})
                    .file("in.txt", LOG).file("in.txt.bak", "old\n")
                    .fault("renameat2:error=EINVAL;unlink:error=EIO:when=1")
                    .out(cannot_rename("in.txt", "in.txt.bak")).status(1));
}

// c. The previous text's second name: a link, or where the volume gives
// none, a copy.
void add_in_place_previous_text_cases(std::vector<test_case>& t) {
    t.push_back(in_place("in place without links").fault(no_links).then_file("in.txt", LOG_OUT)
                    .then_file("in.txt.bak", LOG));
    t.push_back(make("in place without links and no older backup").args({"in.txt", "-o"}).file("in.txt", LOG)
                    .fault(no_links).then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG));
    t.push_back(in_place("in place without links or a rename that refuses to replace").fault(fat)
                    .then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG));
    t.push_back(in_place("in place without links, a read-only input").fault(no_links)
                    .file("in.txt", LOG, 0444).then_file("in.txt", LOG_OUT, 0444).then_file("in.txt.bak", LOG, 0444));
    t.push_back(make("in place without links, the held input not rewound for its copy").args({"in.txt", "-o"})
                    .file("in.txt", LOG).file("in.txt.bak", "old\n")
                    .win_fault("CreateHardLinkA:error=ERROR_NOT_SUPPORTED;SetFilePointer:error=ERROR_NETNAME_DELETED")
                    .out(cannot_rename("in.txt", "in.txt.bak")).in_english()
                    // A code without words of the program's own: the system's, here Wine's.
                    .err("tagferry: in.txt: cannot keep the previous text: Network name deleted\n").status(1));
}

// d, e. The older backup kept aside, and the backup made. The backup name
// is an entry of its own: a symbolic link there is replaced by the backup
// and never followed.
void add_in_place_backup_cases(std::vector<test_case>& t) {
    const std::string last = cannot_rename("TMP1.$$$", "in.txt");
    t.push_back(make("an old backup is replaced").args({"in.txt", "-o"}).file("in.txt", "new\n")
                    .file("in.txt.bak", "old\n").then_file("in.txt", "new\r\n").then_file("in.txt.bak", "new\n"));
    // Without renameat2 the renames go by link and unlink, which never replace either.
    t.push_back(make("in place without renameat2").args({"in.txt", "-o"}).file("in.txt", LOG)
                    .file("in.txt.bak", "old\n").fault("renameat2:error=EINVAL").then_file("in.txt", LOG_OUT)
                    .then_file("in.txt.bak", LOG));
    t.push_back(make("a backup name held by a folder").args({"in.txt", "-o"}).file("in.txt", "x\n").dir("in.txt.bak")
                    .out(cannot_rename("in.txt", "in.txt.bak")).status(1));
    t.push_back(make("a backup name held by a folder, without renameat2").args({"in.txt", "-o"})
                    .file("in.txt", "x\n").dir("in.txt.bak").fault("renameat2:error=EINVAL")
                    .out(cannot_rename("in.txt", "in.txt.bak")).status(1));

    // The older backup's own link fails, not for want of links: it is moved
    // aside instead, and put back when the run fails.
    for (const std::string err : {"EIO", "EMLINK", "EPERM"}) {
        t.push_back(in_place("the older backup's link fails with " + err).fault("link:error=" + err + ":when=2")
                        .then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG));
        t.push_back(in_place("the older backup's link fails with " + err + ", then the input replaced")
                        .fault("link:error=" + err + ":when=2;renameat2:error=EIO:when=3").out(last).status(1));
    }

    for (const auto& v : volumes) {
        make m("a backup name that is a symbolic link to the input" + std::string(v.what));
        m.args({"in.log", "-o"}).file("in.log", LOG).link("in.log.bak", "in.log").then_file("in.log", LOG_OUT)
            .then_file("in.log.bak", LOG);
        if (!v.fault.empty()) m.fault(v.fault);
        t.push_back(m);
    }
    // A rename between two names of one file would change nothing.
    t.push_back(make("a backup name that is a hard link of the input").args({"in.log", "-o"}).file("in.log", LOG)
                    .hardlink("in.log.bak", "in.log").then_file("in.log", LOG_OUT).then_file("in.log.bak", LOG));
    // The previous text's second name and the backup are one file already.
    t.push_back(make("an older backup that is a hard link of the input").args({"in.txt", "-o"}).file("in.txt", LOG)
                    .hardlink("in.txt.bak", "in.txt").then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG)
                    .posix_only());
    t.push_back(make("a backup name that is a symbolic link to another file").args({"in.log", "-o"})
                    .file("in.log", LOG).file("other.log", "other\n").link("in.log.bak", "other.log")
                    .then_file("in.log", LOG_OUT).then_file("in.log.bak", LOG));
}

// f. The input replaced, and failing; then each step failing in turn, the
// steps before it undone. A failed run leaves the input and the older
// backup as they were, and nothing else.
void add_in_place_replace_cases(std::vector<test_case>& t) {
    t.push_back(make("in place, the last rename fails: the older backup is put back").args({"in.txt", "-o"})
                    .file("in.txt", LOG).file("in.txt.bak", "old\n").fault("renameat2:error=EIO:name=in.txt")
                    .out(cannot_rename("TMP1.$$$", "in.txt")).status(1));

    // A failed run puts the link back as it was, not the file it names.
    for (const auto& v : volumes) {
        // The input replaced by the swap, or where there is none by a rename.
        const std::string act = v.fault.find("renameat2") == std::string::npos ? "renameat2" : "rename";
        t.push_back(make("a backup link to the input, the input replaced fails" + std::string(v.what))
                        .args({"in.log", "-o"}).file("in.log", LOG).link("in.log.bak", "in.log")
                        .fault(v.fault + (v.fault.empty() ? "" : ";") + act + ":error=EIO:name=in.log")
                        .out(cannot_rename("TMP1.$$$", "in.log")).status(1));
    }
    t.push_back(make("a backup link to the input, the input replaced fails, on Windows").args({"in.log", "-o"})
                    .file("in.log", LOG).link("in.log.bak", "in.log")
                    .win_fault("MoveFileExA:error=ERROR_WRITE_PROTECT:path=in.log:when=1")
                    .out(cannot_rename("TMP1.$$$", "in.log")).in_english()
                    .err("tagferry: in.log: cannot put the converted text in its place: Read-only file system\n")
                    .status(1));

    // Windows moves nothing over a read-only file, nor deletes one.
    const std::string read_only =
        "MoveFileExA:error=ERROR_ACCESS_DENIED:if=read-only;DeleteFileA:error=ERROR_ACCESS_DENIED:if=read-only";
    t.push_back(make("a read-only input replaced as Windows allows").args({"in.txt", "-o"})
                    .file("in.txt", "x\n", 0444).win_fault(read_only)
                    .then_file("in.txt", "x\r\n", 0444).then_file("in.txt.bak", "x\n", 0444));
    t.push_back(make("a read-only input and older backup replaced as Windows allows").args({"in.txt", "-o"})
                    .file("in.txt", "x\n", 0444).file("in.txt.bak", "old", 0444).win_fault(read_only)
                    .then_file("in.txt", "x\r\n", 0444).then_file("in.txt.bak", "x\n", 0444));
    // The last rename fails (its third try at a name beginning with in.txt,
    // after two at the backup): the older backup, kept aside by a link and
    // its read-only flag taken off to replace its name, goes back read-only.
    t.push_back(make("a read-only older backup put back read-only").args({"in.txt", "-o"})
                    .file("in.txt", "x\n").file("in.txt.bak", "old", 0444)
                    .win_fault(read_only + ";MoveFileExA:error=ERROR_WRITE_FAULT:path=in.txt:when=3")
                    .out(cannot_rename("TMP1.$$$", "in.txt")).status(1).then_file("in.txt.bak", "old", 0444));
    // The undo takes the read-only flag off the previous text's second name
    // to remove it, and the input, whose flag that is too, gets it back.
    t.push_back(make("a read-only input stays read-only when the run fails").args({"in.txt", "-o"})
                    .file("in.txt", "x\n", 0444).win_fault(read_only + ";MoveFileExA:error=ERROR_WRITE_FAULT:name=in.txt")
                    .out(cannot_rename("TMP1.$$$", "in.txt")).status(1).then_file("in.txt", "x\n", 0444));
    // Under the umask 002, a refused replacement leaves the bits of the
    // input and the older backup as they were under Wine too.
    t.push_back(make("a refused replacement under the umask 002 leaves the bits").args({"in.txt", "-o"})
                    .file("in.txt", LOG, 0644).file("in.txt.bak", "old", 0644).umask(02)
                    .win_fault("MoveFileExA:error=ERROR_WRITE_FAULT:path=in.txt:when=2")
                    .out(cannot_rename("TMP1.$$$", "in.txt")).status(1)
                    .then_file("in.txt", LOG, 0644).under_wine_mode(0644)
                    .then_file("in.txt.bak", "old", 0644).under_wine_mode(0644));

    // Each step failing in turn; the steps that come before it are undone.
    const std::string back = cannot_rename("in.txt", "in.txt.bak");
    const std::string last = cannot_rename("TMP1.$$$", "in.txt");
    // Standard error says the user's file, the step and its reason.
    const struct {
        const char* what;
        std::string fault, out, err;
    } steps[] = {
        {"the move beside the input", "renameat2:error=EIO:when=1", back,
         "cannot move the converted text into the file's folder"},
        {"the copy of the previous text", "fsync:error=EIO:when=2:path=TMP", back, "cannot keep the previous text"},
        {"the held input rewound for its copy", "lseek:error=EIO:name=in.txt", back, "cannot keep the previous text"},
        {"the older backup moved aside", "renameat2:error=EIO:when=2", back,
         "cannot set the older backup (in.txt.bak) aside"},
        {"the backup made", "rename:error=EIO:when=1", back, "cannot make the backup (in.txt.bak)"},
        {"the input replaced", "renameat2:error=EIO:when=3", last, "cannot put the converted text in its place"},
    };
    for (const auto& step : steps) {
        t.push_back(in_place("in place without links, " + std::string(step.what) + " fails")
                        .fault(no_links + ";" + step.fault).out(step.out).in_english()
                        .err("tagferry: in.txt: " + step.err + ": Input/output error\n").status(1));
    }
    t.push_back(in_place("in place without links or such a rename, the input replaced fails")
                    .fault(fat + ";rename:error=EIO:when=4").out(last).status(1));
}

// g. The names a run makes beside the input and in the working folder:
// none stays, or each that stays is named.
void add_in_place_names_left_cases(std::vector<test_case>& t) {
    t.push_back(make("a temporary file that cannot be removed after a complete run").args({"{S}/in.txt", "-o"})
                    .file("in.txt", LOG).in_dir("{O}").on(disk::other).fault("unlink:error=EIO:name=TMP1.$$$")
                    .out(cannot_remove("TMP1.$$$")).then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG)
                    .then_file("{O}/TMP1.$$$", LOG_OUT).status(1));
    t.push_back(make("a temporary file that cannot be removed after a failed read").args({"in.txt", "-o"})
                    .file("in.txt", LOG).fault("read:error=EIO:name=in.txt;unlink:error=EIO:name=TMP1.$$$")
                    .out(cannot_read("in.txt") + cannot_remove("TMP1.$$$")).then_file("TMP1.$$$", "").status(1));
}

// An interrupt ends an in-place run as a failure does, by its signal.
void add_in_place_interrupt_cases(std::vector<test_case>& t) {
    // An interrupt ends an in-place run as a failure does, by its signal; a
    // name it cannot remove is named, as the handler may name it.
    t.push_back(make("in place, interrupted, its temporary file cannot be removed").args({"in.txt", "-o"})
                    .file("in.txt", LOG).file("in.txt.bak", "old\n")
                    .fault("read:signal=INT:path=in.txt:when=2;unlink:error=EIO:path=TMP")
                    .out(cannot_remove("TMP1.$$$")).status(128 + SIGINT).then_file("TMP1.$$$", "", 0600));
    for (const std::string sig : {"INT", "TERM", "HUP"}) {
        t.push_back(make("in place, SIG" + sig + " at the last rename waits for it").args({"in.txt", "-o"})
                        .file("in.txt", LOG).file("in.txt.bak", "old\n").fault("renameat2:signal=" + sig + ":name=in.txt")
                        .status(128 + (sig == "INT" ? SIGINT : sig == "TERM" ? SIGTERM : SIGHUP))
                        .then_file("in.txt", LOG_OUT).then_file("in.txt.bak", LOG));
    }
}

void add_in_place_cases(std::vector<test_case>& t) {
    add_in_place_which_file_cases(t);
    add_in_place_begin_cases(t);
    add_in_place_write_cases(t);
    add_in_place_attribute_cases(t);
    add_in_place_move_cases(t);
    add_in_place_previous_text_cases(t);
    add_in_place_backup_cases(t);
    add_in_place_replace_cases(t);
    add_in_place_names_left_cases(t);
    add_in_place_interrupt_cases(t);
}

// ---- Elsewhere ---------------------------------------------------------------

// Failing outputs, file size limits, non-blocking pipes, and system calls
// that fail (LD_PRELOAD of fault_shim.c).
void add_fault_cases(std::vector<test_case>& t) {
    const std::string lf_log = lf_only(LOG);

    t.push_back(make("standard output closed at start").in(LOG).stdout_is(stdout_to::closed_at_start).status(1));
    t.push_back(make("--version on a closed standard output").args({"--version"})
                    .stdout_is(stdout_to::closed_at_start).status(1));
    t.push_back(make("-o needs no standard output").args({"in.txt", "-oout.txt"}).file("in.txt", LOG)
                    .stdout_is(stdout_to::closed_at_start).then_file("out.txt", LOG_OUT));

    // The output fails only at the final flush: its bytes are all in the buffer.
    const struct {
        const char* name;
        stdout_to to;
        bool posix_only;
    } failing_stdout[] = {
        {"LF lines to a full standard output", stdout_to::dev_full, true},
        {"LF lines to a closed standard output", stdout_to::closed_pipe, false},
        {"LF lines to a standard output closed at start", stdout_to::closed_at_start, false},
    };
    for (const auto& f : failing_stdout) {
        make m(f.name);
        m.in(lf_log).stdout_is(f.to).status(1);
        if (f.posix_only) m.posix_only();
        t.push_back(m);
    }

    t.push_back(make("-o beyond the file size limit").args({"in.txt", "-oout.txt"}).file("in.txt", big_log())
                    .file_size_limit(16384).out(cannot_write("out.txt")).then_starts("out.txt", big_log_out())
                    .status(1));

    // More than a pipe holds, fed and drained with pauses: EAGAIN does come.
    const std::string much = repeated(LOG, 1 << 20), much_out = repeated(LOG_OUT, 1 << 20);
    t.push_back(make("non-blocking pipes at both ends").in(much).nonblocking_pipes().out(much_out));
    t.push_back(make("a non-blocking standard input").args({"-oout.txt"}).in(much).nonblocking_pipes()
                    .then_file("out.txt", much_out));
    t.push_back(make("a non-blocking standard output").args({"in.txt"}).file("in.txt", much).nonblocking_pipes()
                    .out(much_out));
    // The shortest line that, with its CR LF, no output buffer holds.
    const std::string wide_tail((1 << 20) - 1 - E.size() - 14, 'w');
    t.push_back(make("a line of 1 MiB - 1 bytes to a non-blocking standard output").args({"in.txt"})
                    .file("in.txt", E + "2100 a.cpp 1: " + wide_tail + "\nend\n").nonblocking_pipes()
                    .out("a.cpp 1:" + E + "2100: " + wide_tail + "\r\nend\r\n"));

    t.push_back(make("-o, a failed close").args({"in.txt", "-oout.txt"}).file("in.txt", LOG).fault("close:error=EIO:path=out.txt")
                    .out(cannot_write("out.txt")).then_file("out.txt", LOG_OUT).status(1));
    // The first read brings the whole of a small text, whose lines are
    // converted before the next read, which fails: they are all kept.
    t.push_back(make("-o, a failed read keeps the lines before it").args({"in.txt", "-oout.txt"}).file("in.txt", LOG)
                    .fault("read:error=EIO:path=in.txt:when=2").out(cannot_read("in.txt")).then_file("out.txt", LOG_OUT)
                    .status(1));
    // Elsewhere an interrupt takes its default action at once: a named
    // output keeps what was written to it.
    t.push_back(make("-o, interrupted: the output keeps what was written").args({"in.txt", "-oout.txt"})
                    .file("in.txt", LOG).fault("read:signal=INT:path=in.txt:when=2").status(128 + SIGINT)
                    .then_file("out.txt", ""));

    // Each write cut short is resumed just after its last byte.
    t.push_back(make("short writes to standard output").in(mixed_line_ends(false)).fault(short_writes)
                    .out(mixed_line_ends(true)));
}

// Win32 answers that Wine does not give, made by the seam program
// (tests/windows/win32_seam.h) and run under Wine against it alone; the
// in-place ones are among the in-place rows.
void add_win32_seam_cases(std::vector<test_case>& t) {
    // A pipe's writer gone: the input has ended, and its last line counts.
    const std::string broken_pipe = "ReadFile:error=ERROR_BROKEN_PIPE:path=<stdin>:if=end";
    t.push_back(make("a broken pipe ends the input").in(LOG + "tail").win_fault(broken_pipe).out(LOG_OUT + "tail"));
    t.push_back(make("a broken pipe ends the input to a file").args({"-oout.txt"}).in(LOG).win_fault(broken_pipe)
                    .then_file("out.txt", LOG_OUT));
}


// Boundaries that the other cases pass by.
void add_edge_cases(std::vector<test_case>& t) {
    t.push_back(make("Ctrl-Z as the last byte").in("x\n\x1a").out("x\r\n"));

    // The rewrite sees the first 2047 bytes of a line: a colon as the
    // 2047th byte counts, one as the 2048th does not.
    const std::string head = E + "2100 ";
    const std::string name_2047(2047 - 1 - head.size() - 2, 'a'), name_2048(name_2047.size() + 1, 'a');
    t.push_back(make("an error line with its colon as the 2047th byte").in(head + name_2047 + " 1: t\n")
                    .out(name_2047 + " 1:" + E + "2100: t\r\n"));
    t.push_back(make("an error line with its colon as the 2048th byte").in(head + name_2048 + " 1: t\n")
                    .out(crlf(head + name_2048 + " 1: t\n")));
}

// The scan's window and buffer boundaries that only the fuzzer's luck met,
// and an option after a file name.
void add_scan_boundary_cases(std::vector<test_case>& t) {
    const std::string tail_colon = E + "2100 " + std::string(2100, 'a') + " 1: t";
    t.push_back(make("a last line without a line feed, its colon past byte 2047").in("x\n" + tail_colon)
                    .out("x\r\n" + tail_colon));

    // A window is 32 bytes in the 32-bit program, 64 in the others; the
    // Ctrl-Z search looks at 64 at a time.
    for (size_t at : {32, 47, 63}) {
        t.push_back(make("a Ctrl-Z at byte " + std::to_string(at)).in("x\n" + std::string(at - 2, 'c') + "\x1a" "d\n")
                        .out("x\r\n" + std::string(at - 2, 'c')));
    }
    // A Ctrl-Z in a later 64 bytes of the search than the first.
    std::string late_z;
    for (int i = 0; late_z.size() < 700; ++i) late_z += "line " + std::to_string(i) + " of a longer text\n";
    late_z.resize(700);
    late_z[230] = '\x1a';
    t.push_back(make("a Ctrl-Z at byte 230 of 700").in(late_z).out(crlf(late_z.substr(0, 230))));
    // Runs of CR LF lines long enough to be lent to the output as they are
    // (16 KiB and more), each after an LF line, which the output's own
    // buffer takes: two spans a run, 80 for 40, more than a write takes.
    std::string lent, lent_out;
    for (int run = 0; run < 40; ++run) {
        lent += "lf line " + std::to_string(run) + "\n";
        lent_out += "lf line " + std::to_string(run) + "\r\n";
        std::string crlf_run;
        for (int i = 0; crlf_run.size() < 16896; ++i) {
            crlf_run += "run " + std::to_string(run) + " line " + std::to_string(i) + std::string(40, '.') + "\r\n";
        }
        lent += crlf_run;
        lent_out += crlf_run;
    }
    t.push_back(make("40 runs of 16.5 KiB of CR LF lines, each after an LF line").in(lent).out(lent_out));
    t.push_back(make("40 runs of 16.5 KiB of CR LF lines to a file").args({"in.txt", "-oout.txt"})
                    .file("in.txt", lent).then_file("out.txt", lent_out));
    // CR LF lines over five windows, a letter of their last line a CR: the
    // windows after the first are told CR LF by the byte before each, a
    // half of the window at a time; the last line has no line feed but at
    // its end to hide the CR behind. Bytes 95, 96, 127, 128, 150 and 191.
    std::string crlf_lines;
    for (int i = 0; i < 5; ++i) crlf_lines += "abcdefghijklm\r\n";
    crlf_lines += std::string(200, 'n') + "\r\n";
    for (size_t at : {95, 96, 127, 128, 150, 191}) {
        std::string in = crlf_lines;
        in[at] = '\r';
        std::string out = in;
        out.erase(at, 1);
        t.push_back(make("a CR alone at byte " + std::to_string(at) + " of CR LF lines").in(in).out(out));
    }
    // Each byte of the name is a lead or trail byte, the first as the
    // error's header begins.
    const std::string source = "\x83\x5c\x81\x5b\x83\x58.cpp";  // ソース.cpp
    t.push_back(make("an error line naming a Shift_JIS file").in(E + "2100 " + source + " 12: t\r\n")
                    .out(source + " 12:" + E + "2100: t\r\n"));

    t.push_back(make("--version after a file name").args({"in.log", "--version"}).file("in.log", LOG).out(version)
                    .posix_only());
    t.push_back(make("--version after a file name on Windows").args({"in.log", "--version"}).file("in.log", LOG)
                    .out(crlf(version)).windows_only());

    // A line longer than the input buffer goes in pieces; the header after
    // it begins a line all the same. Its tail begins as a header would, and
    // is no line's start. From a file the reads fill the buffer, so the
    // header begins the next buffer, or lies across two.
    const size_t mib = size_t{1} << 20;
    const std::string tail = E + "2100 tail.cpp 1: t\n";
    const std::string header = E + "2100 a.cpp 2: u\n", header_out = "a.cpp 2:" + E + "2100: u\r\n";
    t.push_back(make("a header straight after a line longer than the buffer")
                    .in(std::string(mib, 'k') + tail + header).out(std::string(mib, 'k') + crlf(tail) + header_out));
    const std::string tail_head = E + "2100 tail.cpp 1: ";
    for (size_t before : {1, 10}) {
        // 2 MiB + 1 - before bytes, its line feed the second buffer's last
        // byte, or 9 bytes before it.
        const std::string long_line =
            std::string(mib, 'k') + tail_head + std::string(mib - before - tail_head.size(), 'k') + "\n";
        t.push_back(make("a header " + std::string(before == 1 ? "beginning the buffer" : "across two buffers") +
                         " after a line longer than the buffer")
                        .args({"in.txt", "-oout.txt"}).file("in.txt", long_line + header)
                        .then_file("out.txt", crlf(long_line) + header_out));
    }

    std::string lines, lines_out;
    for (int i = 0; i < 200000; ++i) {
        lines += "l" + std::to_string(i % 1000) + "\n";
        lines_out += "l" + std::to_string(i % 1000) + "\r\n";
    }
    t.push_back(make("200,000 short LF lines").in(lines).out(lines_out));
}

// Each failure's reason, once, on standard error, beside standard output's
// line that stays as it was: the program's name, the user's own name, the
// system's reason; the same words from both programs.
void add_reason_cases(std::vector<test_case>& t) {
    const std::string no_such = ": No such file or directory\n";
    const std::string try_help = "Try 'tagferry --help'.\n";
    t.push_back(make("the reason: no such file").args({"nosuch.log"}).in_english().out(cannot_open("nosuch.log"))
                    .err("tagferry: nosuch.log" + no_such).status(1));
    t.push_back(make("the reason: a folder").args({"somefolder"}).dir("somefolder").in_english()
                    .out(cannot_open("somefolder")).err("tagferry: somefolder: Is a directory\n").status(1));
    t.push_back(make("the reason: a folder to write").args({"in.txt", "-osomefolder"}).file("in.txt", LOG)
                    .dir("somefolder").in_english().out(cannot_open("somefolder"))
                    .err("tagferry: somefolder: Is a directory\n").status(1));
    // An empty name would vanish from the line: the shell's two quotes.
    t.push_back(make("the reason: an empty name").args({""}).in_english().out(cannot_open(""))
                    .err("tagferry: ''" + no_such).status(1).posix_only());
    t.push_back(make("the reason: an empty name on Windows").args({""}).in_english().out(cannot_open(""))
                    .err("tagferry: \"\"" + no_such).status(1).windows_only());
    // A name longer than any the system opens: its start, and the reason after it.
    const std::string long_name(5000, 'n');
    t.push_back(make("the reason after a name too long").args({long_name}).in_english().out(cannot_open(long_name))
                    .err("tagferry: " + long_name.substr(0, 4096) + "...: File name too long\n").status(1).posix_only());
    t.push_back(make("the reason after a name too long, in place").args({long_name, "-o"}).in_english()
                    .out(cannot_open(long_name))
                    .err("tagferry: " + long_name.substr(0, 4096) + "...: File name too long\n").status(1).posix_only());
    t.push_back(make("the reason: no folder for the output").args({"in.txt", "-onodir/out.tag"})
                    .file("in.txt", LOG).in_english().out(cannot_open("nodir/out.tag"))
                    .err("tagferry: nodir/out.tag" + no_such).status(1));
    t.push_back(make("the reason: the output is the input").args({"-ox.tag"}).stdin_from_file("x.tag")
                    .file("x.tag", LOG).in_english().out(cannot_open("x.tag"))
                    .err("tagferry: x.tag: the output file is the input file\n").status(1));
    for (const char* option : {"-h", "--output=x", "--helpx", "-"}) {
        t.push_back(make("the way to --help after " + std::string(option)).args({option}).in_english()
                        .out(bad_option(option)).err("tagferry: invalid option: " + std::string(option) + "\n" + try_help)
                        .status(1));
    }
    t.push_back(make("the way to --help after a second name").args({"a.txt", "b.txt"}).file("a.txt", "x\n")
                    .in_english().out(too_many_files).err("tagferry: extra file name: b.txt\n" + try_help).status(1));
    t.push_back(make("-? says nothing on standard error").args({"-?"}).in_english().out(usage).err("").status(1));
    t.push_back(make("the reason: a failed read").args({"in.txt"}).file("in.txt", LOG).in_english()
                    .fault("read:error=EIO:path=in.txt").out(cannot_read("in.txt"))
                    .err("tagferry: in.txt: cannot read: Input/output error\n").status(1));
    t.push_back(make("the reason: a full output file").args({"in.txt", "-o{O}/out.txt"})
                    .file("in.txt", big_log() + big_log()).on(disk::small).in_english()
                    .out(cannot_write("{O}/out.txt")).then_starts("{O}/out.txt", big_log_out() + big_log_out())
                    .err("tagferry: {O}/out.txt: cannot write: No space left on device\n").status(1));
    t.push_back(make("the reason: a full standard output").args({"in.txt"}).file("in.txt", LOG)
                    .stdout_is(stdout_to::dev_full).in_english()
                    .err("tagferry: standard output: cannot write: No space left on device\n").status(1));
    // A reader that went away asked for no more.
    t.push_back(make("a closed standard output says nothing").in(big_log()).stdout_is(stdout_to::closed_pipe)
                    .in_english().err("").status(1));
    // In place: the user's file, the step, and the step's reason.
    const std::string full_disk = "tagferry: {S}/in.txt: cannot write the converted text (TMP1.$$$): "
                                  "No space left on device\n";
    t.push_back(make("the reason: a full disk in place").args({"{S}/in.txt", "-o"}).file("in.txt", big_log() + big_log())
                    .in_dir("{O}").on(disk::small).in_english().out(cannot_write("TMP1.$$$")).err(full_disk).status(1));
    t.push_back(make("the reason: a full disk in place on Windows").args({"in.txt", "-o"}).file("in.txt", LOG)
                    .in_english().win_fault("WriteFile:error=ERROR_DISK_FULL:path=TMP1.$$$")
                    .out(cannot_write("TMP1.$$$"))
                    .err("tagferry: in.txt: cannot write the converted text (TMP1.$$$): No space left on device\n")
                    .status(1));
    t.push_back(make("the reason: in place, not a regular file").args({"f", "-o"}).fifo("f").in_english()
                    .out(cannot_replace("f")).err("tagferry: f: not a regular file, so it cannot be replaced\n").status(1));
    t.push_back(make("the reason: in place, no such file").args({"nosuch.log", "-o"}).in_english()
                    .out(cannot_open("nosuch.log")).err("tagferry: nosuch.log" + no_such).status(1));
    t.push_back(make("the reason: in place, a folder").args({"somefolder", "-o"}).dir("somefolder").in_english()
                    .out(cannot_open("somefolder")).err("tagferry: somefolder: Is a directory\n").status(1));
    t.push_back(make("the reason: in place, a name left").args({"in.txt", "-o"}).file("in.txt", LOG).in_english()
                    .fault("read:error=EIO:name=in.txt;unlink:error=EIO:name=TMP1.$$$")
                    .out(cannot_read("in.txt") + cannot_remove("TMP1.$$$")).then_file("TMP1.$$$", "")
                    .err("tagferry: in.txt: cannot read: Input/output error\n"
                         "tagferry: in.txt: cannot remove TMP1.$$$: Input/output error\n").status(1));

    // In the user's language and set, as --help; the reasons' words too.
    struct {
        const char* locale;
        std::vector<std::string> env;
        const sjis::japanese_words* ja;  // null: English
    } const locales[] = {
        {"ja_JP.UTF-8", {"LANG=ja_JP.UTF-8"}, &sjis::JA_UTF8},
        {"ja_JP.SJIS", {"LC_ALL=ja_JP.SJIS"}, &sjis::JA_SJIS},
        {"ja_JP.eucJP", {"LC_ALL=ja_JP.eucJP"}, &sjis::JA_EUCJP},
        {"en_US.UTF-8", {"LANG=en_US.UTF-8"}, nullptr},
        {"ja_JP.UTF-8 and LANGUAGE en", {"LANG=ja_JP.UTF-8", "LANGUAGE=en_GB:ja"}, nullptr},
        {"en_US.UTF-8 and LANGUAGE fr:ja", {"LANG=en_US.UTF-8", "LANGUAGE=fr:ja_JP"}, &sjis::JA_UTF8},
    };
    for (const auto& l : locales) {
        for (int in_place = 0; in_place < 2; ++in_place) {
            make m(std::string(in_place ? "a full disk in place" : "a bad option") + " in the locale " + l.locale);
            for (const char* unset : {"LC_ALL=", "LC_MESSAGES=", "LC_CTYPE=", "LANG=", "LANGUAGE="}) m.env(unset);
            for (const std::string& e : l.env) m.env(e);
            if (in_place) {
                const std::string words = l.ja ? l.ja->write_temp + " (TMP1.$$$): " + l.ja->no_space
                                               : "cannot write the converted text (TMP1.$$$): No space left on device";
                m.args({"{S}/in.txt", "-o"}).file("in.txt", big_log() + big_log()).in_dir("{O}").on(disk::small)
                    .out(cannot_write("TMP1.$$$")).err("tagferry: {S}/in.txt: " + words + "\n");
            } else {
                m.args({"-h"}).out(bad_option("-h"))
                    .err(l.ja ? "tagferry: " + l.ja->bad_option + ": -h\n" + l.ja->try_help + "\n"
                              : "tagferry: invalid option: -h\n" + try_help);
            }
            t.push_back(m.status(1).posix_only());
        }
    }
    // Windows: code page 932 is Japanese in Shift_JIS, any other English.
    t.push_back(make("the reason in Japanese on Windows").args({"nosuch.log"}).env("LANGUAGE=")
                    .out(cannot_open("nosuch.log")).err("tagferry: nosuch.log: " + sjis::JA_SJIS.no_such_file + "\n")
                    .status(1).windows_only().sjis_names());
    t.push_back(make("the reason in another code page").args({"nosuch.log"}).env("TAGFERRY_WINE_C_LOCALE=1")
                    .out(cannot_open("nosuch.log")).err("tagferry: nosuch.log" + no_such).status(1).windows_only());
}

}  // namespace

std::vector<test_case> all_cases() {
    std::vector<test_case> t;
    add_pipe_cases(t);
    add_file_cases(t);
    add_command_line_cases(t);
    add_standard_input_cases(t);
    add_fault_cases(t);
    add_win32_seam_cases(t);
    add_edge_cases(t);
    add_in_place_cases(t);
    add_scan_boundary_cases(t);
    add_reason_cases(t);
    return t;
}

}  // namespace bb
