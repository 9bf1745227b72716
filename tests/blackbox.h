// Runs the built program as a user would: arguments, standard input, files
// in a scratch folder; then compares standard output, the exit status and
// every entry of the folder afterwards, byte for byte.
#pragma once

#include <string>
#include <vector>

namespace bb {

// "{S}" in names, arguments, link targets and expected output stands for the
// scratch folder's absolute path, "{O}" for a second folder on another file
// system (a small one when the case asks for a full disk; for disk::two_fresh
// a folder holding two fresh file systems, {O}/one and {O}/two). "{SHIM}" in
// the environment stands for the fault library (fault_shim.c).
struct entry {
    enum kind_t { file, dir, symlink, hardlink, absent, prefix_of, fifo, null_device } kind;
    std::string path;
    std::string data;  // contents; link target; or the text a file must begin with
    int mode = -1;     // permission bits to set or expect (POSIX; on Windows only
                       // whether the file is read-only)
    int wine_mode = -1;      // after, under Wine: the permission bits of the Unix file instead
    int uid = -1, gid = -1;  // owner to give (as root) or expect
    // Linux: before, an ACL to add (setfacl -m, numeric ids) and user.*
    // attributes (NAME=VALUE,...); after, when `attrs_checked`, the whole
    // ACL as getfacl lists it (ENTRY,...) and every user.* attribute.
    std::string acl{}, xattrs{};
    bool attrs_checked = false;
    int age = 0;  // before: last written so many seconds ago
};

enum class stdin_from { pipe, directory, file };
// terminal: a pseudo-terminal, and the input is fed in two parts: its first
// line, and the rest only once the program has written a line (as for a
// case that holds its input back, test_case::held_input).
enum class stdout_to { pipe, dev_full, closed_pipe, closed_at_start, terminal };
enum class disk { same, other, small, two_fresh };

struct test_case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    stdin_from in = stdin_from::pipe;
    std::string stdin_path;     // for stdin_from::file, relative to {S} or absolute
    stdout_to out_to = stdout_to::pipe;
    std::vector<entry> before;
    std::string out;
    // Standard error, each line ending LF (CR LF from the Windows program).
    // Not given: nothing after a run with status 0, and after any other only
    // lines of the program's reasons (sjis::reason_lines).
    std::string err;
    bool err_given = false;
    int status = 0;
    std::vector<entry> after;  // changes from `before`; everything else stays
    std::string cwd;           // relative to {S}, or "{O}"
    disk other = disk::same;
    bool unprivileged = false;  // run as another user when the tests run as root
    bool posix_only = false;    // the POSIX program only: permission bits, links, devices, users
    bool linux_only = false;    // Linux itself: mounts, setpriv, /proc, /dev/full, the fault library
                                // (the Windows program under Wine runs on Linux too)
    bool windows_only = false;  // what only a Windows program does
    bool sjis_names = false;    // Shift_JIS file names (under Wine only with its code page)
    bool root_only = false;     // files of other owners are made
    int fill_temp_names = 0;    // so many names TMP<first>.$$$ on exist, in the working folder
    int fill_first = 1;         // or in fill_dir (relative to {S})
    std::string fill_dir;
    int extra_group = -1;       // the other user's supplementary group (-1: none)
    std::vector<std::string> env;  // NAME=VALUE added to the program's environment
    long file_size_limit = 0;      // the program's RLIMIT_FSIZE in bytes (0: none)
    int umask = -1;                // the program's umask (-1: the tests' own)
    bool nonblocking = false;      // the pipes handed over are non-blocking, fed and drained slowly
    bool held_input = false;       // the input's first line, then the rest only once a line came out
    std::string win_fault;         // TAGFERRY_WIN32_FAULT (tests/windows/win32_seam.h): the seam program only
};

// Builders that keep the table readable.
struct make {
    test_case c;
    explicit make(std::string name) { c.name = std::move(name); }
    make& args(std::vector<std::string> a) { c.args = std::move(a); return *this; }
    make& in(std::string s) { c.input = std::move(s); return *this; }
    make& stdin_is(stdin_from s) { c.in = s; return *this; }
    make& stdin_from_file(std::string p) { c.in = stdin_from::file; c.stdin_path = std::move(p); return *this; }
    make& stdout_is(stdout_to s) {
        c.out_to = s;
        if (s == stdout_to::dev_full) c.posix_only = c.linux_only = true;
        // Wine makes a console of a terminal and adds escape sequences of its own.
        if (s == stdout_to::terminal) c.posix_only = true;
        return *this;
    }
    make& file(std::string p, std::string data, int mode = -1) { return add(c.before, entry::file, p, data, mode); }
    make& dir(std::string p, int mode = -1) { return add(c.before, entry::dir, p, "", mode); }
    make& link(std::string p, std::string target) { return add(c.before, entry::symlink, p, target); }
    make& hardlink(std::string p, std::string target) { return add(c.before, entry::hardlink, p, target); }
    make& fifo(std::string p) { c.posix_only = true; return add(c.before, entry::fifo, p, ""); }
    // A character device like /dev/null (made so as root).
    make& null_device(std::string p) {
        c.posix_only = c.linux_only = c.root_only = true;
        return add(c.before, entry::null_device, p, "");
    }
    // The file or folder made last gets an ACL (a folder's once every entry
    // is made) and extended attributes (Linux): the case is skipped, and
    // says so, where the file system holds none.
    make& with_attrs(std::string acl, std::string xattrs) {
        c.before.back().acl = std::move(acl);
        c.before.back().xattrs = std::move(xattrs);
        c.posix_only = c.linux_only = true;
        return *this;
    }
    // The file expected last has exactly this ACL and these user.* attributes.
    make& then_attrs(std::string acl, std::string xattrs) {
        entry& e = c.after.back();
        e.acl = std::move(acl);
        e.xattrs = std::move(xattrs);
        e.attrs_checked = true;
        c.posix_only = c.linux_only = true;
        return *this;
    }
    // The file made last was last written `seconds` ago.
    make& aged(int seconds) { c.before.back().age = seconds; return *this; }
    make& out(std::string s) { c.out = std::move(s); return *this; }
    make& status(int s) { c.status = s; return *this; }
    make& err(std::string s) { c.err = std::move(s); c.err_given = true; return *this; }
    // Standard error in English on both systems: the POSIX program in the C
    // locale, the Windows one in code page 932 told by LANGUAGE.
    make& in_english() {
        for (const char* v : {"LC_ALL=", "LC_MESSAGES=", "LC_CTYPE=", "LANG=", "LANGUAGE=en"}) env(v);
        return *this;
    }
    make& then_file(std::string p, std::string data, int mode = -1) {
        return add(c.after, entry::file, p, data, mode);
    }
    make& then_link(std::string p, std::string target) { return add(c.after, entry::symlink, p, target); }
    make& then_starts(std::string p, std::string prefix) { return add(c.after, entry::prefix_of, p, prefix); }
    make& then_gone(std::string p) { return add(c.after, entry::absent, p, ""); }
    make& in_dir(std::string d) { c.cwd = std::move(d); return *this; }
    // Mounts need Linux; disk::other needs a /dev/shm on a file system of its own.
    make& on(disk d) {
        c.other = d;
        if (d != disk::same) c.linux_only = true;
        return *this;
    }
    make& as_other_user() { c.unprivileged = true; c.posix_only = c.linux_only = true; return *this; }
    // The other user, with `gid` as a supplementary group.
    make& as_other_user_in(int gid) {
        c.extra_group = gid;
        c.root_only = true;
        return as_other_user();
    }
    // The writer of the input pipe waits after the first line until the
    // program has written a line; after 10 s it goes on, and the case fails.
    make& held_after_first_line() { c.held_input = true; return *this; }
    make& posix_only() { c.posix_only = true; return *this; }
    make& linux_only() { c.linux_only = true; return *this; }
    make& windows_only() { c.windows_only = true; return *this; }
    make& sjis_names() { c.sjis_names = true; return *this; }
    // TMP<first>.$$$ .. TMP<first + n - 1>.$$$ exist, empty, in the working
    // folder or in `folder`.
    make& temp_names_taken(int n, std::string folder = "", int first = 1) {
        c.fill_temp_names = n;
        c.fill_dir = std::move(folder);
        c.fill_first = first;
        return *this;
    }
    // The file made last belongs to uid:gid (made so as root).
    make& owned_by(int uid, int gid) {
        c.before.back().uid = uid;
        c.before.back().gid = gid;
        c.root_only = true;
        c.posix_only = true;
        return *this;
    }
    // The file expected last must belong to uid:gid.
    make& then_owned_by(int uid, int gid) {
        c.after.back().uid = uid;
        c.after.back().gid = gid;
        c.posix_only = true;
        return *this;
    }
    make& env(std::string name_value) { c.env.push_back(std::move(name_value)); return *this; }
    // System calls fail, come back short, or the program gets a signal, as
    // TAGFERRY_FAULT of fault_shim.c says, in the words of fault_language.h: one
    // or more of
    //   CALL:error=ERRNO[:when=N|N+|N/K][:path=PREFIX|:name=NAME]
    //   CALL:signal=KILL|STOP|INT|TERM|HUP[:when=...][:path=...|:name=...]
    //   write:short=half[:when=...][:path=...|:name=...]
    // separated by ';', e.g. "link:error=EPERM;rename:error=EIO:when=1".
    make& fault(std::string which) {
        c.posix_only = c.linux_only = true;
        return env("LD_PRELOAD={SHIM}").env("TAGFERRY_FAULT=" + which);
    }
    // A Win32 call answers as tests/windows/win32_seam.h's TAGFERRY_WIN32_FAULT
    // describes: the row runs against the Windows program with the seam alone.
    make& win_fault(std::string which) { c.win_fault = std::move(which); c.windows_only = true; return *this; }
    // Under Wine the file expected last has these permission bits on Linux.
    make& under_wine_mode(int mode) { c.after.back().wine_mode = mode; return *this; }
    make& umask(int mask) { c.umask = mask; return *this; }
    make& file_size_limit(long bytes) { c.file_size_limit = bytes; c.posix_only = true; return *this; }
    make& nonblocking_pipes() { c.nonblocking = true; c.posix_only = true; return *this; }
    operator test_case() const { return c; }

private:
    make& add(std::vector<entry>& to, entry::kind_t kind, std::string path, std::string data, int mode = -1) {
        to.push_back({kind, std::move(path), std::move(data), mode});
        return *this;
    }
};

}  // namespace bb
