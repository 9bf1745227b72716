// What the black-box runner's tests share: the program under test and how
// it is started, its captured result, files and scratch folders.
#pragma once

#include "blackbox.h"

#include <functional>
#include <string>
#include <vector>

namespace bb {

// From the command line (blackbox_runner.cpp).
extern std::string g_program;  // the program under test, an absolute path
extern std::string g_wrapper;  // what runs it (such as a script that starts Wine), or empty
extern std::string g_shim;     // the fault library (fault_shim.c), or empty
extern bool g_windows;         // the program is the Windows one, under Wine
extern bool g_sjis_names;      // the wrapper passes Shift_JIS names as they are
extern bool g_win_seam;        // the program is the Windows one with the Win32 seam

std::string replace_all(std::string s, const std::string& from, const std::string& to);
void remove_tree(const std::string& path);
// The folder's entries but "." and "..", sorted; none where it cannot be read.
std::vector<std::string> names_in(const std::string& dir);
// Whether the name is one of the program's temporary names, TMP<n>.$$$.
bool is_temp_name(const std::string& name);
// Under Wine a name that the program removed while the file was still open
// goes only when Wine's server closes the ended process's handles, which can
// be a moment after the process is reaped. So under Wine this waits up to
// 5 s while `pending()` holds; elsewhere it returns at once. A name that the
// program really left stays, and its check fails all the same.
void wait_for_wine(const std::function<bool()>& pending);
// Removes what the folder holds, and keeps the folder.
void empty_folder(const std::string& path);
std::string read_all(const std::string& path);
bool write_all(int fd, const std::string& data);

// A new folder of its own, made by mkdtemp, named tagferry-WHAT-XXXXXX:
// under $TMPDIR, or else the current folder (the build's, under ctest);
// mode 0777, as runs as another user need. Empty when it cannot be made.
// It goes, with what is mounted in it and its fault logs (PATH.faults, PATH.faults.2), at
// the latest when the runner ends, however it ends (start_sweeper).
std::string make_scratch(const std::string& what);
// The same in /dev/shm: a tmpfs, another file system than the scratch
// folders' on most machines (the callers check).
std::string make_scratch_on_tmpfs(const std::string& what);
// Starts the process that removes, once the runner has ended, every scratch
// folder still there. It is no child of the runner: a runner killed (by
// ctest's timeout) takes its children with it. Called once, before any.
void start_sweeper();
// Removes a scratch folder now: what is mounted in it, the folder, and its
// fault logs.
void sweep(const std::string& path);

struct result {
    std::string out, err;
    int status = -1;
    bool first_line_late = false;  // stdout_to::terminal, a held input: it came only once the input had ended
};

// Runs argv in cwd as the case says: standard input fed from its input
// through a pipe (or from a file or a folder), standard output and error
// captured. `env` (NAME=VALUE) is added to the program's environment.
// After two minutes without output the program is killed, and the test fails.
result run_program(const std::vector<std::string>& argv, const std::string& cwd, const test_case& c,
                   const std::string& scratch, const std::vector<std::string>& env = {});

}  // namespace bb
