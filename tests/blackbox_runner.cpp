// The runner behind the black-box table. Usage:
//   blackbox_tests --program PATH [--wrapper CMD] [--platform posix|windows] [--sjis-names]
//                  [--shim LIB] [--win-seam]
//   blackbox_tests --write-seeds DIR
// CMD (such as a script that starts Wine) is run with PATH and the arguments.
// --sjis-names: the wrapper passes Shift_JIS names as they are (Wine with
// its code page 932 locale). LIB is the fault library (fault_shim.c) that the
// cases with faults preload. --write-seeds writes the table's inputs into
// DIR as a fuzzer's seeds. --win-seam: PATH is the Windows program with the
// Win32 seam, and only the rows with a Windows fault run.
#include "blackbox.h"
#include "sjis.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace bb {
std::vector<test_case> all_cases();
void PrintTo(const test_case& c, std::ostream* os) { *os << c.name; }
}  // namespace bb

namespace {

using bb::entry;
using bb::test_case;

std::string g_program;
std::string g_wrapper;
std::string g_shim;
bool g_windows = false;
bool g_sjis_names = false;
bool g_win_seam = false;
#if defined(__linux__)
const bool on_linux = true;
#else
const bool on_linux = false;
#endif

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

void remove_tree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") remove_tree(path + "/" + n);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

std::string read_all(const std::string& path) {
    std::string data;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return data;
    char buf[65536];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(got));
    close(fd);
    return data;
}

bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t put = write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// What a folder holds, by path relative to the folder's label.
struct seen {
    entry::kind_t kind;
    std::string data;
    int mode;
    ino_t ino;
    int uid = -1, gid = -1;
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
                        static_cast<int>(st.st_uid), static_cast<int>(st.st_gid)};
        }
    }
    closedir(d);
}

struct result {
    std::string out, err;
    int status = -1;
    bool first_line_late = false;  // stdout_to::terminal: it came only once the input had ended
};

// A pseudo-terminal for the program's standard output, raw, so that it
// passes the bytes as they are: the master to read, the slave to hand over.
bool open_terminal(int* master, int* slave) {
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) return false;
    const char* name = ptsname(*master);
    *slave = name ? open(name, O_RDWR | O_NOCTTY) : -1;
    struct termios t;
    if (*slave < 0 || tcgetattr(*slave, &t) != 0) return false;
    cfmakeraw(&t);
    return tcsetattr(*slave, TCSANOW, &t) == 0;
}

// Feeds the program's standard input and closes it. Slowly for non-blocking
// pipes; for a terminal output, the first line alone first, and the rest
// only once the program has shown a line (or after 10 s: late).
struct feeder {
    std::thread thread;
    std::mutex m;
    std::condition_variable cv;
    bool line_seen = false;
    bool late = false;

    void start(int fd, const test_case& c) {
        thread = std::thread([this, fd, &c] {
            const std::string& data = c.input;
            if (c.nonblocking) {
                // Pauses, so that a reader that does not wait sees the pipe empty.
                for (size_t at = 0; at < data.size(); at += 16384) {
                    if (!write_all(fd, data.substr(at, 16384))) break;
                    usleep(2000);
                }
            } else if (c.out_to == bb::stdout_to::terminal) {
                size_t first = data.find('\n');
                first = first == std::string::npos ? data.size() : first + 1;
                if (write_all(fd, data.substr(0, first))) {
                    std::unique_lock<std::mutex> lock(m);
                    late = !cv.wait_for(lock, std::chrono::seconds(10), [this] { return line_seen; });
                    lock.unlock();
                    write_all(fd, data.substr(first));
                }
            } else {
                write_all(fd, data);
            }
            close(fd);
        });
    }
    void saw_output(const std::string& out) {
        if (out.find('\n') == std::string::npos) return;
        std::lock_guard<std::mutex> lock(m);
        if (!line_seen) {
            line_seen = true;
            cv.notify_one();
        }
    }
};

// In the child, before exec: the standard streams and limits of the case.
void enter_child(const test_case& c, int in_fd, int out_fd, int err_fd, const std::vector<std::string>& env) {
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    signal(SIGPIPE, SIG_DFL);
    if (c.out_to == bb::stdout_to::closed_at_start) close(1);
    if (c.nonblocking) {
        for (int fd = 0; fd <= 1; ++fd) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    if (c.file_size_limit > 0) {
        struct rlimit lim = {static_cast<rlim_t>(c.file_size_limit), static_cast<rlim_t>(c.file_size_limit)};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(125);
    }
    for (const std::string& e : env) {
        size_t eq = e.find('=');
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
}

// Runs argv in cwd; standard input is fed from `input` through a pipe (or from
// the given descriptor), standard output and error are captured. `env`
// (NAME=VALUE) is added to the program's environment.
result run_program(const std::vector<std::string>& argv, const std::string& cwd, const test_case& c,
                   const std::string& scratch, const std::vector<std::string>& env = {}) {
    int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
    int stdin_fd = -1;
    if (c.in == bb::stdin_from::pipe) {
        if (pipe(in_pipe) != 0) std::abort();
        stdin_fd = in_pipe[0];
    } else if (c.in == bb::stdin_from::file) {
        stdin_fd = open((c.stdin_path[0] == '/' ? c.stdin_path : scratch + "/" + c.stdin_path).c_str(), O_RDONLY);
    } else {
        stdin_fd = open(scratch.c_str(), O_RDONLY | O_DIRECTORY);
    }
    if (c.out_to == bb::stdout_to::terminal) {
        if (!open_terminal(&out_pipe[0], &out_pipe[1])) std::abort();
    } else if (pipe(out_pipe) != 0) {
        std::abort();
    }
    if (pipe(err_pipe) != 0) std::abort();
    int full_fd = c.out_to == bb::stdout_to::dev_full ? open("/dev/full", O_WRONLY) : -1;

    pid_t pid = fork();
    if (pid == 0) {
        enter_child(c, stdin_fd, full_fd >= 0 ? full_fd : out_pipe[1], err_pipe[1], env);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (stdin_fd >= 0) close(stdin_fd);
    if (full_fd >= 0) close(full_fd);
    if (c.out_to == bb::stdout_to::closed_pipe) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    feeder feed;
    if (in_pipe[1] >= 0) feed.start(in_pipe[1], c);

    result r;
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = (out_pipe[0] >= 0) + 1;
    if (out_pipe[0] < 0) fds[0].fd = -1;
    char buf[65536];
    while (open_count > 0) {
        if (poll(fds, 2, 120000) <= 0) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "no end after two minutes";
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // A slow reader lets the program's pipe fill up.
            ssize_t got = read(fds[i].fd, buf, c.nonblocking ? 16384 : sizeof buf);
            if (c.nonblocking) usleep(2000);
            if (got > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
                if (i == 0) feed.saw_output(r.out);
            } else {
                // A terminal's master answers EIO once the program is gone.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (struct pollfd& p : fds) {
        if (p.fd >= 0) close(p.fd);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (feed.thread.joinable()) feed.thread.join();
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.first_line_late = feed.late;
    return r;
}

// ---- One case of the table: set up, run, compare ---------------------------

// The folders of one case and what the runner did to them.
struct stage {
    explicit stage(const test_case& of) : c(of) {}
    const test_case& c;
    std::string tag;      // this process's and this case's numbers
    std::string scratch;  // {S}
    std::string other;    // {O}; empty when the case has none
    std::string run_dir;  // the program's working folder
    bool mounted = false;  // {O} itself is a small file system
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
    s.other = "/dev/shm/tagferry-other-" + s.tag;
    remove_tree(s.other);
    ASSERT_EQ(mkdir(s.other.c_str(), 0777), 0);
    if (s.c.other == bb::disk::small) {
        ASSERT_EQ(mount("tmpfs", s.other.c_str(), "tmpfs", 0, "size=64k,mode=0777"), 0) << strerror(errno);
        s.mounted = true;
    }
    struct stat a, b;
    ASSERT_EQ(stat(s.scratch.c_str(), &a), 0);
    ASSERT_EQ(stat(s.other.c_str(), &b), 0);
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system as the work tree";
    if (s.c.other == bb::disk::two_fresh) {
        for (const std::string& m : fresh_mounts) {
            std::string at = s.other + "/" + m;
            ASSERT_EQ(mkdir(at.c_str(), 0777), 0);
            ASSERT_EQ(mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m,mode=0777"), 0) << strerror(errno);
        }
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

void set_up(stage& s, int serial) {
    char cwd_buf[4096];
    ASSERT_TRUE(getcwd(cwd_buf, sizeof cwd_buf));
    s.tag = std::to_string(getpid()) + "-" + std::to_string(serial);
    s.scratch = std::string(cwd_buf) + "/scratch-" + s.tag;
    remove_tree(s.scratch);
    ASSERT_EQ(mkdir(s.scratch.c_str(), 0777), 0);
    chmod(s.scratch.c_str(), 0777);
    if (s.c.other != bb::disk::same) {
        make_other_disk(s);
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    }
    s.run_dir = s.c.cwd.rfind("{O}", 0) == 0 ? s.expand(s.c.cwd) : s.scratch + "/" + s.c.cwd;
    make_entries(s);
    if (testing::Test::HasFatalFailure()) return;
    if (s.c.other == bb::disk::two_fresh) {
        check_one_inode_number(s);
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
    EXPECT_EQ(r.err, "") << "nothing may appear on standard error";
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
        if (w.mode >= 0 && g_windows) {
            // Wine keeps the read-only attribute as the lack of write bits.
            EXPECT_EQ((got.mode & 0222) == 0, (w.mode & 0222) == 0) << name << " read-only or not";
        }
        if (w.uid >= 0) {
            EXPECT_EQ(got.uid, w.uid) << name << " owner";
            EXPECT_EQ(got.gid, w.gid) << name << " group";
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
    snapshot(s.scratch, "", "", got);
    if (!s.other.empty()) snapshot(s.other, "{O}", "", got);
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

// The mounts go, and the folders, but a failed case's scratch folder stays
// to be looked at.
void tear_down(const stage& s) {
    if (s.c.other == bb::disk::two_fresh) {
        for (const std::string& m : fresh_mounts) umount2((s.other + "/" + m).c_str(), MNT_DETACH);
    }
    if (s.mounted) umount2(s.other.c_str(), MNT_DETACH);
    if (!s.other.empty()) remove_tree(s.other);
    if (!testing::Test::HasFailure()) remove_tree(s.scratch);
}

class Blackbox : public testing::TestWithParam<test_case> {};

TEST_P(Blackbox, Run) {
    const test_case& c = GetParam();
    const std::string why_not = reason_to_skip(c);
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    if (with_faults(c) && g_shim.empty()) FAIL() << "a case with faults, and no --shim given";

    static int serial = 0;
    stage s(c);
    set_up(s, ++serial);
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

// A compiler log of about `size` bytes and its converted form.
void make_texts(size_t size, std::string* previous, std::string* converted) {
    const std::string& E = sjis::E;
    for (int i = 0; previous->size() < size; ++i) {
        std::string n = std::to_string(i);
        *previous += E + "2100 file" + n + ".cpp " + n + ": text\r\nplain line " + n + "\r\n";
        *converted += "file" + n + ".cpp " + n + ":" + E + "2100: text\r\nplain line " + n + "\r\n";
    }
}

void put_file(const std::string& path, const std::string& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    bool written = write_all(fd, data);
    close(fd);
    ASSERT_TRUE(written) << path << ": " << std::strerror(errno);
}

// Starts an in-place run on `input` in the folder `cwd`, its standard
// streams on /dev/null, through the wrapper when there is one; `env`
// (NAME=VALUE) is added to its environment. With a gate (a pipe), the run
// starts when the parent closes the pipe's write end, with all others
// waiting on it.
pid_t start_in_place(const std::string& input, const std::string& cwd, const std::vector<std::string>& env = {},
                     const int* gate = nullptr) {
    pid_t pid = fork();
    if (pid == 0) {
        if (gate) {
            close(gate[1]);
            char c;
            while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
            }
            close(gate[0]);
        }
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        if (g_wrapper.empty()) {
            execl(g_program.c_str(), g_program.c_str(), "-o", input.c_str(), static_cast<char*>(nullptr));
        } else {
            execl(g_wrapper.c_str(), g_wrapper.c_str(), g_program.c_str(), "-o", input.c_str(),
                  static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    return pid;
}

// Folders for runs whose working folder is on the input's file system or
// on another one (/dev/shm); empty when there is no other one.
struct run_folders {
    std::string input_dir, work_dir;
};

run_folders make_folders(const std::string& tag, bool across) {
    char cwd_buf[4096];
    if (!getcwd(cwd_buf, sizeof cwd_buf)) return {};
    run_folders f;
    f.input_dir = std::string(cwd_buf) + "/" + tag + "-" + std::to_string(getpid());
    f.work_dir = across ? "/dev/shm/tagferry-" + tag + "-" + std::to_string(getpid()) : f.input_dir;
    for (const std::string& d : {f.input_dir, f.work_dir}) {
        remove_tree(d);
        if (mkdir(d.c_str(), 0777) != 0) return {};
    }
    struct stat a, b;
    if (stat(f.input_dir.c_str(), &a) != 0 || stat(f.work_dir.c_str(), &b) != 0) return {};
    if (across && a.st_dev == b.st_dev) {
        remove_tree(f.work_dir);
        return {};
    }
    return f;
}

// Entries other than the input, its backup and temporary files TMP<n>.$$$.
std::string strangers(const std::string& dir, const std::string& input_base) {
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            bool temp = n.rfind("TMP", 0) == 0 && n.size() > 7 && n.compare(n.size() - 4, 4, ".$$$") == 0;
            if (n != "." && n != ".." && n != input_base && n != input_base + ".bak" && !temp) found += n + " ";
        }
        closedir(d);
    }
    return found;
}

// Names TMP<n>.$$$ in the folder.
std::string temp_files(const std::string& dir) {
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.rfind("TMP", 0) == 0) found += n + " ";
        }
        closedir(d);
    }
    return found;
}

class InPlaceKilled : public testing::TestWithParam<bool> {};

// An in-place run killed at any moment never costs the previous text nor
// the input's name: the input names the previous or the whole converted
// text, and the backup the older backup or the whole previous text, the
// previous text once the input is converted. Only temporary files remain.
TEST_P(InPlaceKilled, NeverLosesTheInputNameOrThePreviousText) {
    if (g_windows) GTEST_SKIP() << "killing the process under Wine proves nothing of Windows";
    const bool across = GetParam();
    run_folders f = make_folders("killed", across);
    if (f.input_dir.empty()) GTEST_SKIP() << "no other file system at /dev/shm";
    const std::string input = f.input_dir + "/big.log";
    const std::string backup = input + ".bak";
    const std::string older = "an older backup\r\n";
    std::string previous, converted;
    make_texts(24u << 20, &previous, &converted);
    auto reset = [&] {
        for (const std::string& d : {f.input_dir, f.work_dir}) {
            remove_tree(d);
            ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
        }
        put_file(input, previous);
        put_file(backup, older);
    };

    // How long a whole run takes, to spread the kills over it.
    reset();
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    int status = 0;
    waitpid(start_in_place(input, f.work_dir), &status, 0);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(sjis::difference(read_all(input), converted), "");
    ASSERT_EQ(sjis::difference(read_all(backup), previous), "");
    long run_us = (t1.tv_sec - t0.tv_sec) * 1000000L + (t1.tv_nsec - t0.tv_nsec) / 1000;

    const int kills = 40;
    for (int k = 0; k < kills; ++k) {
        reset();
        pid_t pid = start_in_place(input, f.work_dir);
        usleep(static_cast<useconds_t>(run_us * k / kills));
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);

        SCOPED_TRACE("killed after " + std::to_string(run_us * k / kills) + " us");
        struct stat st;
        ASSERT_EQ(stat(input.c_str(), &st), 0) << "the input name is gone";
        std::string now = read_all(input);
        std::string kept = read_all(backup);
        EXPECT_TRUE(now == previous || now == converted)
            << "the input holds neither text; against the converted one: " << sjis::difference(now, converted);
        if (now == converted) {
            EXPECT_EQ(sjis::difference(kept, previous), "") << "the backup";
        } else {
            EXPECT_TRUE(kept == older || kept == previous)
                << "the backup holds neither text; against the previous one: " << sjis::difference(kept, previous);
        }
        EXPECT_EQ(strangers(f.input_dir, "big.log"), "");
        EXPECT_EQ(strangers(f.work_dir, "big.log"), "");
    }
    remove_tree(f.input_dir);
    remove_tree(f.work_dir);
}

INSTANTIATE_TEST_SUITE_P(WorkingFolder, InPlaceKilled, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OnAnotherFileSystem" : "BesideTheInput");
                         });

// Waits for a run for a minute at most, then kills it; its wait status, or
// -1 when it had to be killed.
int wait_a_minute(pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) return st;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Starts n in-place runs on `input` in `cwd`, released together, and waits
// for them; their wait statuses.
std::vector<int> runs_together(int n, const std::string& input, const std::string& cwd) {
    int gate[2];
    if (pipe(gate) != 0) return {};
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) pids.push_back(start_in_place(input, cwd, {}, gate));
    close(gate[0]);
    close(gate[1]);  // all at once
    std::vector<int> statuses;
    for (pid_t pid : pids) statuses.push_back(wait_a_minute(pid));
    return statuses;
}

struct race_case {
    const char* what;
    bool across;
    size_t size;
    int runs;    // at once
    int rounds;  // natively; under Wine, where a run takes a tenth of a second, fewer
};

void PrintTo(const race_case& c, std::ostream* os) { *os << c.what; }

class InPlaceRace : public testing::TestWithParam<race_case> {};

// Runs in place on one file at once take turns: each succeeds, the input
// is converted, the backup holds the text before the last run (the
// converted one, after two runs or more), and no temporary file is left.
TEST_P(InPlaceRace, EndsAsRunsInTurn) {
    const race_case& c = GetParam();
    run_folders f = make_folders("race", c.across);
    if (f.input_dir.empty()) GTEST_SKIP() << "no other file system at /dev/shm";
    const std::string input = f.input_dir + "/race.log";
    const std::string backup = input + ".bak";
    std::string previous, converted;
    make_texts(c.size, &previous, &converted);
    const int rounds = g_windows ? (c.rounds + 9) / 10 : c.rounds;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        put_file(input, previous);
        put_file(backup, "an older backup\r\n");
        std::vector<int> statuses = runs_together(c.runs, input, f.work_dir);
        ASSERT_EQ(statuses.size(), static_cast<size_t>(c.runs));
        for (int st : statuses) EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "a run ended with " << st;
        EXPECT_EQ(sjis::difference(read_all(input), converted), "") << "the input";
        EXPECT_EQ(sjis::difference(read_all(backup), converted), "") << "the backup: a run's work was lost";
        EXPECT_EQ(temp_files(f.input_dir), "");
        EXPECT_EQ(temp_files(f.work_dir), "");
        if (HasFailure()) break;
    }
    remove_tree(f.input_dir);
    remove_tree(f.work_dir);
}

INSTANTIATE_TEST_SUITE_P(Runs, InPlaceRace,
                         testing::Values(race_case{"TwoOnASmallFile", false, 4096, 2, 40},
                                         race_case{"FourOnASmallFile", false, 4096, 4, 20},
                                         race_case{"SixteenOnASmallFile", false, 4096, 16, 5},
                                         race_case{"TwoOnALargeFileFromAnotherFileSystem", true, 16u << 20, 2, 4}),
                         [](const testing::TestParamInfo<race_case>& info) { return std::string(info.param.what); });

// The run that holds the file's lock dies: the next one waits for it until
// then, and goes on after, working on what the dead one left. The holder is
// held after its conversion: stopped at its fsync on POSIX (the fault
// library), paused at its FlushFileBuffers on Windows (the Win32 seam).
TEST(InPlaceLock, DiesWithItsHolder) {
    if (g_windows && !g_win_seam) GTEST_SKIP() << "under Wine the program with the seam holds the lock";
    if (!g_windows && g_shim.empty()) GTEST_SKIP() << "no fault library";
    run_folders f = make_folders("lock", false);
    ASSERT_FALSE(f.input_dir.empty());
    const std::string input = f.input_dir + "/held.log", backup = input + ".bak";
    const std::string log = f.input_dir + ".faults";
    std::string previous, converted;
    make_texts(4096, &previous, &converted);
    put_file(input, previous);
    unlink(log.c_str());

    pid_t holder;
    if (g_windows) {
        holder = start_in_place(input, f.work_dir,
                                {"TAGFERRY_WIN32_FAULT=FlushFileBuffers:pause=30000:path=TMP", "TAGFERRY_FAULT_LOG=" + log});
        for (int i = 0; i < 300 && read_all(log).empty(); ++i) usleep(100000);
        ASSERT_NE(read_all(log), "") << "the holder never reached its pause";
    } else {
        holder = start_in_place(input, f.work_dir,
                                {"LD_PRELOAD=" + g_shim, "TAGFERRY_FAULT=fsync:signal=STOP:path=TMP"});
        int st = 0;
        ASSERT_EQ(waitpid(holder, &st, WUNTRACED), holder);
        ASSERT_TRUE(WIFSTOPPED(st));
    }
    pid_t next = start_in_place(input, f.work_dir);
    // Long enough for a run to end, under Wine too, had it not waited.
    usleep(g_windows ? 2000000 : 300000);
    int st = 0;
    EXPECT_EQ(waitpid(next, &st, WNOHANG), 0) << "the next run did not wait";
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ASSERT_EQ(waitpid(next, &st, 0), next);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the next run ended with " << st;
    EXPECT_EQ(sjis::difference(read_all(input), converted), "") << "the input";
    EXPECT_EQ(sjis::difference(read_all(backup), previous), "") << "the backup";
    EXPECT_EQ(strangers(f.input_dir, "held.log"), "");
    remove_tree(f.input_dir);
    unlink(log.c_str());
}

// Runs a command line through the shell; true when it exits 0.
bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// FAT, as on USB drives and many shares: no links, no permission bits, no
// rename that refuses to replace. Made with mkfs.fat and mounted through
// FUSE (fusefat, single-threaded: it is not safe with more), so as root.
// The in-place promises hold there too: beside the input, from another
// volume, and with runs at once.
TEST(InPlaceOnFat, KeepsItsPromises) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    if (!shell("command -v fusefat >/dev/null && command -v mkfs.fat >/dev/null && test -c /dev/fuse"))
        GTEST_SKIP() << "no fusefat, mkfs.fat or /dev/fuse (Debian: fusefat dosfstools)";
    run_folders f = make_folders("fat", false);
    ASSERT_FALSE(f.input_dir.empty());
    const std::string image = f.input_dir + "/fat.img", mnt = f.input_dir + "/mnt";
    ASSERT_TRUE(shell("truncate -s 16M '" + image + "' && mkfs.fat '" + image + "' >/dev/null && mkdir '" + mnt +
                      "' && fusefat -s -o rw+ '" + image + "' '" + mnt + "' >/dev/null 2>&1"));
    std::string previous, converted;
    make_texts(64 * 1024, &previous, &converted);
    int round = 0;
    for (const bool across : {false, true}) {
        SCOPED_TRACE(across ? "working folder on another volume" : "working folder beside the input");
        for (int runs = 1; runs <= 2; ++runs) {
            // Each round in a folder of its own: fusefat refuses writes into
            // a file that a rename has put in another's place.
            const std::string dir = mnt + "/" + std::to_string(++round);
            ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
            const std::string input = dir + "/fat.log", backup = input + ".bak";
            const std::string cwd = across ? f.input_dir : dir;
            put_file(input, previous);
            put_file(backup, "an older backup\r\n");
            std::vector<int> statuses = runs_together(runs, input, cwd);
            ASSERT_EQ(statuses.size(), static_cast<size_t>(runs));
            for (int st : statuses) {
                EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << runs << " runs: one ended with " << st;
            }
            EXPECT_EQ(sjis::difference(read_all(input), converted), "") << "the input";
            EXPECT_EQ(sjis::difference(read_all(backup), runs == 1 ? previous : converted), "") << "the backup";
            EXPECT_EQ(strangers(dir, "fat.log"), "");
            EXPECT_EQ(temp_files(dir), "");
            EXPECT_EQ(temp_files(f.input_dir), "");
        }
    }
    EXPECT_TRUE(shell("fusermount -u '" + mnt + "'"));
    remove_tree(f.input_dir);
}

// Where the replacement meets a volume with links, one without (FAT, a
// share, protected hard links), one without a rename that refuses to
// replace either, or links that fail part of the way.
struct volume_kind {
    const char* what;
    const char* fault;  // the fault library's text for it, before the call's own
    bool older;         // an older backup is there
};

void PrintTo(const volume_kind& v, std::ostream* os) { *os << v.what; }

class InPlaceEveryCall : public testing::TestWithParam<volume_kind> {};

// Every call that a run makes, failed or killed in turn: a failed run
// leaves the input and the older backup as they were and names every file
// it cannot remove; a killed one leaves the input a whole text and the
// backup the older backup or the whole previous text (or, between moving
// the older backup aside and making the new one, the older backup under a
// temporary name); a run that succeeds leaves nothing else.
TEST_P(InPlaceEveryCall, NeverLosesAText) {
    if (g_windows || g_shim.empty()) GTEST_SKIP() << "the fault library works on the POSIX program";
    const volume_kind& v = GetParam();
    run_folders f = make_folders("calls", false);
    ASSERT_FALSE(f.input_dir.empty());
    const std::string input = f.input_dir + "/in.log", backup = input + ".bak";
    const std::string older = "an older backup\r\n";
    std::string previous, converted;
    make_texts(8192, &previous, &converted);
    const std::string log = f.input_dir + ".faults";

    test_case c;
    c.args = {"in.log", "-o"};
    for (const char* call : {"renameat2", "link", "open", "read", "fsync", "close", "rename", "unlink"}) {
        for (const std::string how : {"error=EIO", "signal=KILL"}) {
            for (int n = 1;; ++n) {
                remove_tree(f.input_dir);
                ASSERT_EQ(mkdir(f.input_dir.c_str(), 0777), 0);
                put_file(input, previous);
                if (v.older) put_file(backup, older);
                unlink(log.c_str());
                std::string fault = std::string(v.fault) + (*v.fault ? ";" : "") + call + ":" + how +
                                    ":when=" + std::to_string(n);
                SCOPED_TRACE(fault);
                result r = run_program({g_program, "-o", "in.log"}, f.input_dir, c, f.input_dir,
                                       {"LD_PRELOAD=" + g_shim, "TAGFERRY_FAULT=" + fault, "TAGFERRY_FAULT_LOG=" + log});
                const bool reached = read_all(log).find(std::string(call) + (how[0] == 'e' ? " error 5 " : " KILL")) !=
                                     std::string::npos;
                EXPECT_EQ(r.err, "");

                struct stat st;
                ASSERT_EQ(stat(input.c_str(), &st), 0) << "the input name is gone";
                const std::string now = read_all(input), kept = read_all(backup);
                const bool has_backup = stat(backup.c_str(), &st) == 0;
                std::string temps = temp_files(f.input_dir);
                EXPECT_EQ(strangers(f.input_dir, "in.log"), "");
                if (r.status == 0) {
                    EXPECT_EQ(sjis::difference(now, converted), "") << "the input";
                    EXPECT_EQ(sjis::difference(kept, previous), "") << "the backup";
                    EXPECT_EQ(temps, "");
                } else if (r.status == 1) {
                    // Every name left is reported, and only such a run may end
                    // with the replacement complete.
                    for (size_t at = 0, end; (end = temps.find(' ', at)) != std::string::npos; at = end + 1) {
                        EXPECT_NE(r.out.find(temps.substr(at, end - at)), std::string::npos)
                            << temps.substr(at, end - at) << " is left and not named: " << sjis::shown(r.out);
                    }
                    if (now == converted) {
                        EXPECT_EQ(sjis::difference(kept, previous), "") << "the backup";
                    } else {
                        EXPECT_EQ(sjis::difference(now, previous), "") << "the input";
                        EXPECT_EQ(has_backup, v.older);
                        if (v.older) {
                            EXPECT_EQ(sjis::difference(kept, older), "") << "the older backup";
                        }
                    }
                } else {
                    EXPECT_EQ(r.status, 128 + SIGKILL);
                    EXPECT_TRUE(now == previous || now == converted)
                        << "the input holds neither text: " << sjis::difference(now, converted);
                    bool older_aside = false;
                    for (size_t at = 0, end; (end = temps.find(' ', at)) != std::string::npos; at = end + 1) {
                        if (read_all(f.input_dir + "/" + temps.substr(at, end - at)) == older) older_aside = true;
                    }
                    if (now == converted) {
                        EXPECT_EQ(sjis::difference(kept, previous), "") << "the backup";
                    } else if (has_backup) {
                        EXPECT_TRUE(kept == previous || (v.older && kept == older)) << "the backup holds neither text";
                    } else {
                        EXPECT_TRUE(!v.older || older_aside) << "the older backup is lost";
                    }
                }
                if (!reached || HasFailure()) break;
            }
        }
    }
    remove_tree(f.input_dir);
    unlink(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Volumes, InPlaceEveryCall,
                         testing::Values(volume_kind{"WithLinks", "", true},
                                         volume_kind{"WithLinksNoOlderBackup", "", false},
                                         volume_kind{"WithoutLinks", "link:error=EPERM", true},
                                         volume_kind{"WithoutLinksNoOlderBackup", "link:error=EPERM", false},
                                         volume_kind{"Fat", "link:error=EPERM;renameat2:error=EINVAL", true},
                                         volume_kind{"OlderBackupLinkFails", "link:error=EMLINK:when=2", true}),
                         [](const testing::TestParamInfo<volume_kind>& info) { return std::string(info.param.what); });

// The volumes of the every-call test, and a working folder on another file
// system (the converted file copied beside the input).
struct interrupt_case {
    const char* what;
    const char* fault;  // as volume_kind's
    bool across;
};

void PrintTo(const interrupt_case& c, std::ostream* os) { *os << c.what; }

// Whether a run left the input and its backup as they were, or complete:
// empty when so, else what is wrong.
std::string as_before_or_complete(const std::string& input, const std::string& previous, const std::string& converted,
                                  const std::string* older) {
    struct stat st;
    if (stat(input.c_str(), &st) != 0) return "the input name is gone";
    const std::string now = read_all(input), backup = input + ".bak";
    const bool has_backup = stat(backup.c_str(), &st) == 0;
    const std::string kept = read_all(backup);
    if (now == converted) return kept == previous ? "" : "converted, and the backup: " + sjis::difference(kept, previous);
    if (now != previous) return "the input holds neither text: " + sjis::difference(now, previous);
    if (!older) return has_backup ? "a backup made of nothing" : "";
    return kept == *older ? "" : "the older backup: " + sjis::difference(kept, *older);
}

class InPlaceInterrupted : public testing::TestWithParam<interrupt_case> {};

// An interrupt, a terminate or a hang-up just before each call of a run in
// turn (the run stopped there by the fault library, sent the signal and
// continued) ends it as a failure does: the input and the older backup as
// they were, or the replacement complete; no name the run made is left;
// and the run ends by that signal.
TEST_P(InPlaceInterrupted, LeavesNothingAndEndsByTheSignal) {
    if (g_windows || g_shim.empty()) GTEST_SKIP() << "the fault library works on the POSIX program";
    const interrupt_case& v = GetParam();
    run_folders f = make_folders("interrupted", v.across);
    if (f.input_dir.empty()) GTEST_SKIP() << "no other file system at /dev/shm";
    const std::string input = f.input_dir + "/in.log";
    const std::string older = "an older backup\r\n";
    std::string previous, converted;
    make_texts(8192, &previous, &converted);

    for (const char* call :
         {"flock", "open", "read", "write", "fchown", "fchmod", "fsync", "close", "link", "renameat2", "rename", "unlink"}) {
        bool reached = true;
        for (int n = 1; reached; ++n) {
            for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
                for (const std::string& d : {f.input_dir, f.work_dir}) {
                    remove_tree(d);
                    ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
                }
                put_file(input, previous);
                put_file(input + ".bak", older);
                const std::string fault = std::string(v.fault) + (*v.fault ? ";" : "") + call +
                                          ":signal=STOP:when=" + std::to_string(n);
                SCOPED_TRACE(fault + ", then " + strsignal(sig));
                pid_t pid = start_in_place(input, f.work_dir, {"LD_PRELOAD=" + g_shim, "TAGFERRY_FAULT=" + fault});
                int st = 0;
                ASSERT_EQ(waitpid(pid, &st, WUNTRACED), pid);
                if (!WIFSTOPPED(st)) {
                    // No such call: the run went through.
                    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "a run without a stop ended with " << st;
                    reached = false;
                    break;
                }
                kill(pid, sig);
                kill(pid, SIGCONT);
                st = wait_a_minute(pid);
                EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << "the run ended with " << st;
                EXPECT_EQ(as_before_or_complete(input, previous, converted, &older), "");
                EXPECT_EQ(temp_files(f.input_dir), "");
                EXPECT_EQ(temp_files(f.work_dir), "");
                EXPECT_EQ(strangers(f.input_dir, "in.log"), "");
                if (HasFailure()) return;
            }
        }
    }
    remove_tree(f.input_dir);
    remove_tree(f.work_dir);
}

INSTANTIATE_TEST_SUITE_P(Volumes, InPlaceInterrupted,
                         testing::Values(interrupt_case{"WithLinks", "", false},
                                         interrupt_case{"WithoutLinks", "link:error=EPERM", false},
                                         interrupt_case{"Fat", "link:error=EPERM;renameat2:error=EINVAL", false},
                                         interrupt_case{"FromAnotherFileSystem", "", true},
                                         interrupt_case{"FromAnotherFileSystemWithoutLinks", "link:error=EPERM", true}),
                         [](const testing::TestParamInfo<interrupt_case>& info) { return std::string(info.param.what); });

// On Windows a console control event (Ctrl-C, Ctrl-Break, the console
// window closed) comes at each call of a run in turn, through the seam,
// which calls the program's handler on a thread of its own as Windows
// does: the run ends with status 1, leaving the input and the older backup
// as they were or the replacement complete, and no name it made.
class InPlaceConsoleEvent : public testing::TestWithParam<bool> {};

TEST_P(InPlaceConsoleEvent, LeavesNothingAndEndsWithStatusOne) {
    if (!g_win_seam) GTEST_SKIP() << "the Win32 seam sends the events";
    const bool across = GetParam();
    run_folders f = make_folders("console", across);
    if (f.input_dir.empty()) GTEST_SKIP() << "no other file system at /dev/shm";
    const std::string input = f.input_dir + "/in.log", log = f.input_dir + ".faults";
    const std::string older = "an older backup\r\n";
    std::string previous, converted;
    make_texts(8192, &previous, &converted);
    test_case c;
    for (const char* point : {"ReadFile:path=in.log", "WriteFile:path=TMP", "FlushFileBuffers", "CloseHandle",
                              "CreateHardLinkA", "MoveFileExA", "DeleteFileA", "WaitForSingleObject"}) {
        bool reached = true;
        for (int n = 1; reached; ++n) {
            for (const char* event : {"C", "BREAK", "CLOSE"}) {
                unlink(log.c_str());
                const std::string fault = std::string(point) + ":ctrl=" + event + ":when=" + std::to_string(n);
                SCOPED_TRACE(fault);
                for (const std::string& d : {f.input_dir, f.work_dir}) {
                    remove_tree(d);
                    ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
                }
                put_file(input, previous);
                put_file(input + ".bak", older);
                result r = run_program({g_wrapper, g_program, "-o", across ? input : "in.log"}, f.work_dir, c,
                                       f.work_dir, {"TAGFERRY_WIN32_FAULT=" + fault, "TAGFERRY_FAULT_LOG=" + log});
                EXPECT_EQ(r.err, "");
                if (read_all(log).empty()) {
                    EXPECT_EQ(r.status, 0) << "a run without an event";
                    reached = false;
                    break;
                }
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(as_before_or_complete(input, previous, converted, &older), "");
                EXPECT_EQ(temp_files(f.input_dir), "");
                EXPECT_EQ(temp_files(f.work_dir), "");
                EXPECT_EQ(strangers(f.input_dir, "in.log"), "");
                if (HasFailure()) return;
            }
        }
    }
    remove_tree(f.input_dir);
    remove_tree(f.work_dir);
    unlink(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(WorkingFolder, InPlaceConsoleEvent, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OnAnotherFileSystem" : "BesideTheInput");
                         });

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

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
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
    return RUN_ALL_TESTS();
}
