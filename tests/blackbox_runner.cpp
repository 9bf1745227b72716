// The runner behind the black-box table. Usage:
//   blackbox_tests --program PATH [--wrapper CMD] [--platform posix|windows] [--sjis-names]
//                  [--shim LIB] [--win-seam]
//   blackbox_tests --write-seeds DIR
//   blackbox_tests --say cannot_rename FROM TO
// CMD (such as a script that starts Wine) is run with PATH and the arguments.
// --sjis-names: the wrapper passes Shift_JIS names as they are (Wine with
// its code page 932 locale). LIB is the fault library (fault_shim.c) that the
// cases with faults preload. --write-seeds writes the table's inputs into
// DIR as a fuzzer's seeds. --win-seam: PATH is the Windows program with the
// Win32 seam, and only the rows with a Windows fault run. --say prints a
// message as the tests hold it (sjis.h), for the tests written in sh.
//
// Here: the table's rows (blackbox_cases.cpp), each set up, run and
// compared. The in-place properties are in blackbox_in_place.cpp, what
// both use in blackbox_harness.cpp.
#include "blackbox_harness.h"
#include "sjis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace bb {
std::vector<test_case> all_cases();
void PrintTo(const test_case& c, std::ostream* os) { *os << c.name; }
}  // namespace bb

namespace {

using namespace bb;

#if defined(__linux__)
const bool on_linux = true;
#else
const bool on_linux = false;
#endif

// What a folder holds, by path relative to the folder's label.
struct seen {
    entry::kind_t kind;
    std::string data;
    int mode;
    ino_t ino;
    int uid = -1, gid = -1;
    std::string full{};  // where it is, for its ACL and attributes
};

void snapshot(const std::string& root, const std::string& label, const std::string& rel,
              std::map<std::string, seen>& out) {
    DIR* d = opendir((root + rel).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == ".." || n == "lost+found") continue;
        std::string r = rel + "/" + n;
        std::string full = root + r;
        std::string key = (label.empty() ? r.substr(1) : label + r);
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        if (S_ISFIFO(st.st_mode)) {
            out[key] = {entry::fifo, "", -1, st.st_ino};
        } else if (S_ISCHR(st.st_mode)) {
            out[key] = {entry::null_device, std::to_string(st.st_rdev), -1, st.st_ino};
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t len = readlink(full.c_str(), target, sizeof target);
            out[key] = {entry::symlink, std::string(target, len > 0 ? len : 0), -1, st.st_ino};
        } else if (S_ISDIR(st.st_mode)) {
            out[key] = {entry::dir, "", static_cast<int>(st.st_mode & 07777), st.st_ino};
            snapshot(root, label, r, out);
        } else {
            out[key] = {entry::file, read_all(full), static_cast<int>(st.st_mode & 07777), st.st_ino,
                        static_cast<int>(st.st_uid), static_cast<int>(st.st_gid), full};
        }
    }
    closedir(d);
}

// ---- One case of the table: set up, run, compare ---------------------------

// The folders of one case and what the runner did to them.
struct stage {
    explicit stage(const test_case& of) : c(of) {}
    const test_case& c;
    std::string scratch;  // {S}
    std::string other;    // {O}; empty when the case has none
    std::string run_dir;  // the program's working folder
    std::vector<const entry*> dirs_to_lock;  // folders whose mode is set once they are filled

    std::string expand(const std::string& s) const {
        return replace_all(replace_all(s, "{S}", scratch), "{O}", other);
    }
    std::string full_path(const std::string& p) const {
        return p.rfind("{O}", 0) == 0 ? expand(p) : scratch + "/" + p;
    }
};

const std::vector<std::string> fresh_mounts = {"one", "two"};

bool with_faults(const test_case& c) {
    for (const std::string& e : c.env) {
        if (e.find("{SHIM}") != std::string::npos) return true;
    }
    return false;
}

// Why the case cannot run here; empty when it can.
std::string reason_to_skip(const test_case& c) {
    const bool root = geteuid() == 0;
    if (c.posix_only && g_windows) return "a POSIX-only case";
    if (c.windows_only && !g_windows) return "a Windows-only case";
    if (c.linux_only && !on_linux) return "a case that needs Linux";
    if (c.sjis_names && g_windows && !g_sjis_names) return "Wine has no Shift_JIS code page here";
    if (c.root_only && !root) return "making files of other owners needs root";
    if (!c.win_fault.empty() && !g_win_seam) return "a Windows fault: for the program with the seam";
    if (c.win_fault.empty() && g_win_seam) return "no Windows fault: for the program without the seam";
    if (c.other == bb::disk::small && !root) return "mounting a small file system needs root";
    if (c.other == bb::disk::two_fresh && !root) return "mounting file systems needs root";
    return "";
}

// {O}: a folder on another file system, a small one of its own, or two
// fresh ones inside it. Skips when /dev/shm is no other file system.
void make_other_disk(stage& s) {
    // A tmpfs: another file system, and one that can be mounted small.
    s.other = make_scratch_on_tmpfs("other");
    ASSERT_NE(s.other, "") << "no folder in /dev/shm: " << std::strerror(errno);
    if (s.c.other == bb::disk::small) {
        ASSERT_EQ(mount("tmpfs", s.other.c_str(), "tmpfs", 0, "size=64k,mode=0777"), 0) << strerror(errno);
    }
    struct stat a, b;
    ASSERT_EQ(stat(s.scratch.c_str(), &a), 0);
    ASSERT_EQ(stat(s.other.c_str(), &b), 0);
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system as the scratch folder";
    if (s.c.other == bb::disk::two_fresh) {
        for (const std::string& m : fresh_mounts) {
            std::string at = s.other + "/" + m;
            ASSERT_EQ(mkdir(at.c_str(), 0777), 0);
            ASSERT_EQ(mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m,mode=0777"), 0) << strerror(errno);
        }
    }
}

// What a command prints on its standard output; empty when it fails.
std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    return pclose(p) == 0 ? out : "";
}

std::string quoted(const std::string& path) { return "'" + replace_all(path, "'", "'\\''") + "'"; }

// The file's ACL as getfacl lists it, numeric, without comments: ENTRY,...
std::string acl_of(const std::string& path) {
    std::string text = command_output("getfacl -cnEp " + quoted(path) + " 2>/dev/null");
    std::string list;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        if (end == at) continue;
        list += (list.empty() ? "" : ",") + text.substr(at, end - at);
    }
    return list;
}

// The file's user.* attributes, NAME=VALUE,... in the system's order.
std::string xattrs_of(const std::string& path) {
    static char names[0x10000], value[0x10000];
    ssize_t n = listxattr(path.c_str(), names, sizeof names);
    std::string list;
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        if (std::strncmp(names + at, "user.", 5) != 0) continue;
        ssize_t v = getxattr(path.c_str(), names + at, value, sizeof value);
        list += (list.empty() ? "" : ",") + std::string(names + at) + "=" + std::string(value, v > 0 ? v : 0);
    }
    return list;
}

// An entry's ACL and attributes; skips where the file system holds none.
void give_attrs(const std::string& path, const entry& e) {
    if (!e.acl.empty() && command_output("setfacl -m " + e.acl + " " + quoted(path) + " && echo y") != "y\n")
        GTEST_SKIP() << "no ACL here: setfacl (Debian: acl) missing, or the file system holds none";
    for (size_t at = 0; at < e.xattrs.size();) {
        size_t end = e.xattrs.find(',', at);
        if (end == std::string::npos) end = e.xattrs.size();
        std::string one = e.xattrs.substr(at, end - at);
        size_t eq = one.find('=');
        std::string name = one.substr(0, eq), value = one.substr(eq + 1);
        if (setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
            if (errno == ENOTSUP) GTEST_SKIP() << "the file system holds no extended attributes";
            FAIL() << path << ": " << std::strerror(errno);
        }
        at = end + 1;
    }
}

// The entries of `before`, in order.
void make_entries(stage& s) {
    for (const entry& e : s.c.before) {
        std::string path = s.full_path(e.path);
        switch (e.kind) {
        case entry::file: {
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            ASSERT_GE(fd, 0) << path;
            ASSERT_TRUE(write_all(fd, e.data));
            close(fd);
            if (e.uid >= 0) {
                ASSERT_EQ(chown(path.c_str(), e.uid, e.gid), 0) << path;
            }
            chmod(path.c_str(), e.mode >= 0 ? e.mode : 0666);
            if (e.age > 0) {
                struct timespec t[2];
                clock_gettime(CLOCK_REALTIME, &t[0]);
                t[0].tv_sec -= e.age;
                t[1] = t[0];
                ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
            }
            give_attrs(path, e);
            if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
            break;
        }
        case entry::dir:
            ASSERT_EQ(mkdir(path.c_str(), 0777), 0) << path;
            chmod(path.c_str(), 0777);
            if (e.mode >= 0) s.dirs_to_lock.push_back(&e);
            break;
        case entry::symlink:
            ASSERT_EQ(symlink(s.expand(e.data).c_str(), path.c_str()), 0) << path;
            break;
        case entry::hardlink:
            ASSERT_EQ(link(s.full_path(e.data).c_str(), path.c_str()), 0) << path;
            break;
        case entry::fifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << path;
            break;
        case entry::null_device:
            ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << path;
            break;
        default:
            FAIL() << "no such entry to make";
        }
    }
    const std::string fill_dir = s.c.fill_dir.empty() ? s.run_dir : s.full_path(s.c.fill_dir);
    for (int n = s.c.fill_first; n < s.c.fill_first + s.c.fill_temp_names; ++n) {
        std::string p = fill_dir + "/TMP" + std::to_string(n) + ".$$$";
        int fd = open(p.c_str(), O_WRONLY | O_CREAT, 0666);
        ASSERT_GE(fd, 0);
        close(fd);
    }
}

// The point of disk::two_fresh: one inode number on both file systems, told
// apart by the device alone. Skips on a kernel that numbers them apart.
void check_one_inode_number(const stage& s) {
    const std::string one = "{O}/one/", two = "{O}/two/";
    for (const entry& e : s.c.before) {
        if (e.path.rfind(one, 0) != 0) continue;
        struct stat a, b;
        if (stat(s.full_path(e.path).c_str(), &a) != 0 ||
            stat(s.full_path(two + e.path.substr(one.size())).c_str(), &b) != 0)
            continue;
        ASSERT_NE(a.st_dev, b.st_dev);
        if (a.st_ino != b.st_ino) GTEST_SKIP() << "this kernel numbers tmpfs inodes across mounts";
    }
}

void set_up(stage& s) {
    s.scratch = make_scratch("scratch");
    ASSERT_NE(s.scratch, "") << "no scratch folder: " << std::strerror(errno);
    if (s.c.other != bb::disk::same) {
        make_other_disk(s);
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    }
    s.run_dir = s.c.cwd.rfind("{O}", 0) == 0 ? s.expand(s.c.cwd) : s.scratch + "/" + s.c.cwd;
    make_entries(s);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    if (s.c.other == bb::disk::two_fresh) {
        check_one_inode_number(s);
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    }
    // A folder's ACL, a default one too, only once everything inside it is
    // in place: it reaches only what the run makes there.
    for (const entry& e : s.c.before) {
        if (e.kind == entry::dir) give_attrs(s.full_path(e.path), e);
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    }
    // Folders are locked only once everything inside them is in place.
    for (const entry* e : s.dirs_to_lock) chmod(s.full_path(e->path).c_str(), e->mode);
}

// Runs the program on the stage as the case says, and unlocks the folders
// again for the comparison.
result run_case(const stage& s) {
    const test_case& c = s.c;
    std::vector<std::string> argv;
    if (c.unprivileged && geteuid() == 0) {
        argv = {"setpriv", "--reuid=65534", "--regid=65534",
                c.extra_group >= 0 ? "--groups=" + std::to_string(c.extra_group) : "--clear-groups"};
    }
    if (!g_wrapper.empty()) argv.push_back(g_wrapper);
    argv.push_back(g_program);
    for (const std::string& a : c.args) argv.push_back(s.expand(a));

    std::vector<std::string> env;
    for (const std::string& e : c.env) env.push_back(replace_all(s.expand(e), "{SHIM}", g_shim));
    const bool win_faulty = !c.win_fault.empty();
    if (win_faulty) env.push_back("TAGFERRY_WIN32_FAULT=" + s.expand(c.win_fault));
    // Each fault injected leaves a line here, beside the scratch folder.
    const std::string fault_log = s.scratch + ".faults";
    const bool faulty = with_faults(c);
    if (win_faulty) {
        unlink(fault_log.c_str());
        env.push_back("TAGFERRY_FAULT_LOG=" + fault_log);
    }
    if (faulty) {
        unlink(fault_log.c_str());
        env.push_back("TAGFERRY_FAULT_LOG=" + fault_log);
        // The sanitized program's runtime wants to be loaded first; the shim comes before it.
        const char* asan = getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                      "verify_asan_link_order=0");
    }

    result r = run_program(argv, s.run_dir, c, s.scratch, env);
    if (faulty || win_faulty) {
        EXPECT_NE(read_all(fault_log), "") << "the fault was never injected";
        unlink(fault_log.c_str());
    }
    for (const entry* e : s.dirs_to_lock) chmod(s.full_path(e->path).c_str(), 0777);
    return r;
}

void compare_output(const stage& s, const result& r) {
    if (s.c.out_to == bb::stdout_to::pipe || s.c.out_to == bb::stdout_to::terminal) {
        EXPECT_EQ(sjis::difference(r.out, s.expand(s.c.out)), "") << "standard output";
    }
    EXPECT_FALSE(r.first_line_late) << "the first line came only after the input had ended";
    EXPECT_EQ(r.status, s.c.status);
    if (s.c.err_given) {
        const std::string want = s.expand(s.c.err);
        EXPECT_EQ(sjis::difference(r.err, g_windows ? sjis::crlf(want) : want), "") << "standard error";
    } else if (s.c.status == 0) {
        EXPECT_EQ(r.err, "") << "nothing may appear on standard error";
    } else {
        EXPECT_TRUE(sjis::reason_lines(r.err)) << "standard error: " << sjis::shown(r.err);
    }
}

// What the folders must hold now: what was made, with the case's changes.
std::map<std::string, entry> expected_entries(const test_case& c) {
    std::map<std::string, entry> want;
    for (const entry& e : c.before) {
        entry w = e;
        if (w.kind == entry::hardlink) {
            // Another name of the same file: it holds what its target held.
            for (const entry& t : c.before)
                if (t.path == e.data) w = t;
            w.path = e.path;
        }
        if (w.kind == entry::dir) w.mode = -1;
        want[w.path] = w;
    }
    const std::string fill_dir = c.fill_dir.empty() ? c.cwd : c.fill_dir;
    for (int n = c.fill_first; n < c.fill_first + c.fill_temp_names; ++n) {
        std::string p = (fill_dir.empty() ? "" : fill_dir + "/") + "TMP" + std::to_string(n) + ".$$$";
        want[p] = {entry::file, p, "", -1};
    }
    if (c.other == bb::disk::two_fresh) {
        for (const std::string& m : fresh_mounts) want["{O}/" + m] = {entry::dir, "{O}/" + m, "", -1};
    }
    for (const entry& e : c.after) {
        if (e.kind == entry::absent) {
            want.erase(e.path);
        } else {
            want[e.path] = e;
        }
    }
    return want;
}

void compare_entry(const stage& s, const std::string& name, const entry& w, const seen& got) {
    switch (w.kind) {
    case entry::file:
        EXPECT_EQ(got.kind, entry::file) << name;
        EXPECT_EQ(sjis::difference(got.data, w.data), "") << name;
        if (w.mode >= 0 && !g_windows) {
            EXPECT_EQ(got.mode, w.mode) << name;
        }
        if (w.wine_mode >= 0 && g_windows) {
            EXPECT_EQ(got.mode, w.wine_mode) << name << " under Wine";
        } else if (w.mode >= 0 && g_windows) {
            // Wine keeps the read-only attribute as the lack of write bits.
            EXPECT_EQ((got.mode & 0222) == 0, (w.mode & 0222) == 0) << name << " read-only or not";
        }
        if (w.uid >= 0) {
            EXPECT_EQ(got.uid, w.uid) << name << " owner";
            EXPECT_EQ(got.gid, w.gid) << name << " group";
        }
        if (w.attrs_checked) {
            EXPECT_EQ(acl_of(got.full), w.acl) << name << " ACL";
            EXPECT_EQ(xattrs_of(got.full), w.xattrs) << name << " extended attributes";
        }
        break;
    case entry::prefix_of:
        EXPECT_EQ(got.kind, entry::file) << name;
        EXPECT_GT(got.data.size(), 0u) << name;
        EXPECT_EQ(sjis::difference(got.data, w.data.substr(0, got.data.size())), "") << name << " must begin the text";
        break;
    case entry::dir:
    case entry::fifo:
        EXPECT_EQ(got.kind, w.kind) << name;
        break;
    case entry::null_device:
        EXPECT_EQ(got.kind, entry::null_device) << name;
        EXPECT_EQ(got.data, std::to_string(makedev(1, 3))) << name << " device number";
        break;
    case entry::symlink:
        EXPECT_EQ(got.kind, entry::symlink) << name;
        EXPECT_EQ(got.data, s.expand(w.data)) << name;
        break;
    default:
        break;
    }
}

// Every entry of both folders against what is expected, nothing more.
void compare_folders(const stage& s) {
    std::map<std::string, entry> want = expected_entries(s.c);
    std::map<std::string, seen> got;
    const auto look = [&] {
        got.clear();
        snapshot(s.scratch, "", "", got);
        if (!s.other.empty()) snapshot(s.other, "{O}", "", got);
    };
    const auto temp_unexpected = [&] {
        look();
        for (const auto& kv : got) {
            if (!want.count(kv.first) && is_temp_name(kv.first.substr(kv.first.rfind('/') + 1))) return true;
        }
        return false;
    };
    wait_for_wine(temp_unexpected);
    look();
    for (const auto& kv : want) {
        auto it = got.find(kv.first);
        if (it == got.end()) {
            ADD_FAILURE() << "missing afterwards: " << kv.first;
        } else {
            compare_entry(s, kv.first, kv.second, it->second);
        }
    }
    for (const auto& kv : got) {
        if (!want.count(kv.first)) ADD_FAILURE() << "unexpected afterwards: " << kv.first;
    }
}

// The mounts go, and the folders, whatever the case's end: what a failed
// case left is in its failures.
void tear_down(const stage& s) {
    if (!s.other.empty()) sweep(s.other);
    if (!s.scratch.empty()) sweep(s.scratch);
}

class Blackbox : public testing::TestWithParam<test_case> {};

TEST_P(Blackbox, Run) {
    const test_case& c = GetParam();
    const std::string why_not = reason_to_skip(c);
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    if (with_faults(c) && g_shim.empty()) FAIL() << "a case with faults, and no --shim given";

    stage s(c);
    set_up(s);
    if (!IsSkipped() && !HasFatalFailure()) {
        result r = run_case(s);
        compare_output(s, r);
        compare_folders(s);
    }
    tear_down(s);
}

std::string case_name(const testing::TestParamInfo<test_case>& info) {
    std::string n;
    for (char ch : info.param.name) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Table, Blackbox, testing::ValuesIn(bb::all_cases()), case_name);

// Each input text of the table (standard input and files), once with the
// real buffer sizes and once with small ones; 4 bytes of setup come first.
int write_seeds(const std::string& dir) {
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "blackbox_tests: cannot create %s\n", dir.c_str());
        return 2;
    }
    const std::string setups[] = {std::string(4, '\0'), "\x01\x07\x05\x00"};
    int n = 0;
    for (const test_case& c : bb::all_cases()) {
        std::vector<const std::string*> texts = {&c.input};
        for (const entry& e : c.before) {
            if (e.kind == entry::file) texts.push_back(&e.data);
        }
        for (const std::string* t : texts) {
            // Big inputs only slow the fuzzer; the small buffers meet the same boundaries.
            if (t->empty() || t->size() > 16384) continue;
            for (const std::string& setup : setups) {
                std::string path = dir + "/seed-" + std::to_string(++n);
                FILE* f = std::fopen(path.c_str(), "wb");
                std::string bytes = setup + *t;
                bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
                if (f && std::fclose(f) != 0) ok = false;
                if (!ok) {
                    std::fprintf(stderr, "blackbox_tests: cannot write %s\n", path.c_str());
                    return 2;
                }
            }
        }
    }
    std::printf("%d seeds in %s\n", n, dir.c_str());
    return 0;
}

// Every failure's message once more after the summary: a log cut down to
// its beginning and end still shows why a test failed, not only its name.
class FailuresAtTheEnd : public testing::EmptyTestEventListener {
    std::string said_;
    std::string test_ = "(outside a test)";

    void OnTestStart(const testing::TestInfo& t) override {
        test_ = std::string(t.test_suite_name()) + "." + t.name();
    }
    // Asking gtest which test runs would wait on the lock it holds here.
    void OnTestPartResult(const testing::TestPartResult& part) override {
        if (!part.failed()) return;
        said_ += test_ + " at " + (part.file_name() ? part.file_name() : "?") + ":" +
                 std::to_string(part.line_number()) + ":\n" + part.message() + "\n";
    }
    void OnTestProgramEnd(const testing::UnitTest&) override {
        if (said_.empty()) return;
        std::printf("\n[ FAILURES ] once more:\n%s", said_.c_str());
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FailuresAtTheEnd);
    // A program that ends before reading all its input must not take the runner with it.
    signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--program") {
            g_program = value;
            ++i;
        } else if (a == "--wrapper") {
            g_wrapper = value;
            ++i;
        } else if (a == "--shim") {
            g_shim = value;
            ++i;
        } else if (a == "--platform") {
            g_windows = std::string(value) == "windows";
            ++i;
        } else if (a == "--sjis-names") {
            g_sjis_names = true;
        } else if (a == "--win-seam") {
            g_win_seam = true;
        } else if (a == "--write-seeds") {
            return write_seeds(value);
        } else if (a == "--say" && std::string(value) == "cannot_rename" && i + 3 < argc) {
            const std::string text = sjis::cannot_rename(argv[i + 2], argv[i + 3]);
            return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 2;
        }
    }
    // The program runs in scratch folders: relative paths must not depend on that.
    for (std::string* p : {&g_program, &g_wrapper, &g_shim}) {
        if (p->find('/') == std::string::npos) continue;
        if (char* abs = realpath(p->c_str(), nullptr)) {
            *p = abs;
            std::free(abs);
        }
    }
    if (g_program.empty()) {
        std::fprintf(stderr,
                     "usage: blackbox_tests --program PATH [--wrapper CMD] [--platform posix|windows]\n"
                     "                      [--sjis-names] [--shim LIB] [--win-seam]\n"
                     "       blackbox_tests --write-seeds DIR\n");
        return 2;
    }
    start_sweeper();
    return RUN_ALL_TESTS();
}
