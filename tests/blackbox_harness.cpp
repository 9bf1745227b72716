// The black-box runner's harness (blackbox_harness.h).
#include "blackbox_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace bb {

std::string g_program;
std::string g_wrapper;
std::string g_shim;
bool g_windows = false;
bool g_sjis_names = false;
bool g_win_seam = false;

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" by "aa" in "aba" gives "aabaa".
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    // readdir gives no fixed order. Sorted, the names can be compared with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

bool is_temp_name(const std::string& n) {
    // Prefix and suffix take 7 characters, so more than 7 asks for at least one between them:
    // TMP1.$$$ (8) passes, TMP.$$$ does not. What stands between is not checked to be a number.
    return n.rfind("TMP", 0) == 0 && n.size() > 7 && n.compare(n.size() - 4, 4, ".$$$") == 0;
}

void wait_for_wine(const std::function<bool()>& pending) {
    if (!g_windows) return;
    // Counts only its own sleeps, 250 of 20 ms; the time that pending() itself takes comes on top.
    for (int waited = 0; waited < 5000 && pending(); waited += 20) usleep(20000);
}

void empty_folder(const std::string& path) {
    // names_in has read the whole folder and closed it before the first removal, so nothing is
    // removed from under an open listing. With remove_tree this recurses down to the leaves.
    for (const std::string& n : names_in(path)) remove_tree(path + "/" + n);
}

void remove_tree(const std::string& path) {
    struct stat st;
    // lstat judges a symbolic link itself: a link to a folder is unlinked below, and what it
    // points to stays.
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // A test may have taken the folder's permissions away; without them its owner could
        // neither list nor empty it.
        chmod(path.c_str(), 0700);
        empty_folder(path);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

namespace {

// The sweeper's pipe: one scratch folder's path a line. Its end stays with
// the runner alone (close-on-exec), so that it closes when the runner ends.
int g_sweep_fd = -1;

// Taken by value, because mkdtemp writes the name it chose over the pattern's X's.
std::string made_from(std::string pattern) {
    if (!mkdtemp(&pattern[0])) return "";
    // mkdtemp makes the folder with mode 0700, and chmod, unlike a mode given at creation, is not
    // cut by the umask.
    chmod(pattern.c_str(), 0777);
    if (g_sweep_fd >= 0) write_all(g_sweep_fd, pattern + "\n");
    return pattern;
}

}  // namespace

// Failures are ignored throughout, so a folder may be swept twice: by its test, and again by the
// sweeper, which still has its path. The unmounting comes before remove_tree, which would
// otherwise descend into what is mounted.
void sweep(const std::string& path) {
    // Deepest first: the fresh file systems, FAT's mount, the folder's own.
    for (const char* in : {"/one", "/two", "/mnt", ""}) umount2((path + in).c_str(), MNT_DETACH);
    remove_tree(path);
    unlink((path + ".faults").c_str());
    unlink((path + ".faults.2").c_str());
}

void start_sweeper() {
    int p[2];
    // Without a pipe g_sweep_fd stays -1: folders are still made, but none is noted for removal at
    // the runner's end.
    if (pipe2(p, O_CLOEXEC) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        // A grandchild of its own session: ctest kills the runner's tree.
        setsid();
        if (fork() != 0) _exit(0);
        // ctest waits for the runner's output to close: keep none of it.
        int null_fd = open("/dev/null", O_RDWR);
        // This also closes the sweeper's own copy of the pipe's write end. Were it kept, the read
        // below would never see the end of the pipe.
        for (int fd = 0; fd < 1024; ++fd) {
            if (fd != p[0] && fd != null_fd) close(fd);
        }
        for (int fd = 0; fd <= 2; ++fd) dup2(null_fd, fd);
        std::string paths;
        char buf[4096];
        // Only gathers the paths: a read of 0 means that the last write end is closed, and the
        // sweeping starts after that.
        for (ssize_t got; (got = read(p[0], buf, sizeof buf)) != 0;) {
            if (got > 0) {
                paths.append(buf, static_cast<size_t>(got));
            } else if (errno != EINTR) {
                break;
            }
        }
        // Takes only paths ended by a newline. A last line cut short is dropped, as it could name
        // another folder.
        for (size_t at = 0, end; (end = paths.find('\n', at)) != std::string::npos; at = end + 1) {
            sweep(paths.substr(at, end - at));
        }
        // _exit, so that the runner's exit handlers and buffered output are not run a second time
        // here.
        _exit(0);
    }
    close(p[0]);
    if (pid < 0) {
        close(p[1]);
        return;
    }
    // Reaps the middle process, which exits as soon as it has forked the sweeper.
    waitpid(pid, nullptr, 0);
    g_sweep_fd = p[1];
}

std::string make_scratch(const std::string& what) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base;
    if (tmp && *tmp) {
        base = tmp;
    } else {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return "";
        base = cwd;
    }
    return made_from(base + "/tagferry-" + what + "-XXXXXX");
}

std::string make_scratch_on_tmpfs(const std::string& what) {
    return made_from("/dev/shm/tagferry-" + what + "-XXXXXX");
}

std::string read_all(const std::string& path) {
    std::string data;
    int fd = open(path.c_str(), O_RDONLY);
    // A file that cannot be opened reads as empty; callers that must tell the two apart have to
    // check for themselves.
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

namespace {

// A pseudo-terminal for the program's standard output, raw, so that it
// passes the bytes as they are: the master to read, the slave to hand over.
bool open_terminal(int* master, int* slave) {
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) return false;
    const char* name = ptsname(*master);
    *slave = name ? open(name, O_RDWR | O_NOCTTY) : -1;
    struct termios t;
    if (*slave < 0 || tcgetattr(*slave, &t) != 0) return false;
    // Otherwise the terminal would turn each "\n" of the output into "\r\n".
    cfmakeraw(&t);
    return tcsetattr(*slave, TCSANOW, &t) == 0;
}

// Feeds the program's standard input and closes it. Slowly for non-blocking
// pipes; for a terminal output or a held input, the first line alone first,
// and the rest only once the program has shown a line (or after 10 s: late).
struct feeder {
    std::thread thread;
    std::mutex m;
    std::condition_variable cv;
    bool line_seen = false;
    bool late = false;

    void start(int fd, const test_case& c) {
        // The case is captured by reference, so it must outlive the thread; run_program joins the
        // thread before it returns.
        thread = std::thread([this, fd, &c] {
            const std::string& data = c.input;
            if (c.nonblocking) {
                // Pauses, so that a reader that does not wait sees the pipe empty.
                for (size_t at = 0; at < data.size(); at += 16384) {
                    if (!write_all(fd, data.substr(at, 16384))) break;
                    usleep(2000);
                }
            } else if (c.out_to == bb::stdout_to::terminal || c.held_input) {
                size_t first = data.find('\n');
                // The newline belongs to the first part: for "ab\ncd" it is 3 bytes long. Input
                // without a newline goes whole, and the wait follows all the same.
                first = first == std::string::npos ? data.size() : first + 1;
                if (write_all(fd, data.substr(0, first))) {
                    std::unique_lock<std::mutex> lock(m);
                    late = !cv.wait_for(lock, std::chrono::seconds(10), [this] { return line_seen; });
                    // saw_output takes this lock for every further piece of output. Held during a
                    // write that blocks on a full pipe, it would stop the reading that lets the
                    // program go on.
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
    // A copy of the input pipe's write end left open here would keep the program from ever seeing
    // the end of its input.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    signal(SIGPIPE, SIG_DFL);
    if (c.out_to == bb::stdout_to::closed_at_start) close(1);
    if (c.nonblocking) {
        // The flag belongs to the open file description, and a pipe's two ends have one each, so
        // the harness's own ends stay blocking.
        for (int fd = 0; fd <= 1; ++fd) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    if (c.umask >= 0) ::umask(static_cast<mode_t>(c.umask));
    if (c.file_size_limit > 0) {
        struct rlimit lim = {static_cast<rlim_t>(c.file_size_limit), static_cast<rlim_t>(c.file_size_limit)};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(125);
    }
    for (const std::string& e : env) {
        // Splits at the first "=" only: TAGFERRY_FAULT=link:error=EPERM sets TAGFERRY_FAULT to
        // link:error=EPERM.
        size_t eq = e.find('=');
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
}

}  // namespace

result run_program(const std::vector<std::string>& argv, const std::string& cwd, const test_case& c,
                   const std::string& scratch, const std::vector<std::string>& env) {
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
    // Never kill(-1, ...) at the timeout below.
    if (pid < 0) std::abort();
    if (pid == 0) {
        enter_child(c, stdin_fd, full_fd >= 0 ? full_fd : out_pipe[1], err_pipe[1], env);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // While the parent held the write ends, the reads below would never come to an end.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // With the parent's read end gone, a program that exits without reading all its input makes
    // the feeder's write fail instead of block.
    if (stdin_fd >= 0) close(stdin_fd);
    if (full_fd >= 0) close(full_fd);
    if (c.out_to == bb::stdout_to::closed_pipe) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    feeder feed;
    // Fed from a thread of its own: a program that writes while it reads could otherwise block on
    // full output while the harness blocks on its input.
    if (in_pipe[1] >= 0) feed.start(in_pipe[1], c);

    result r;
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = (out_pipe[0] >= 0) + 1;
    if (out_pipe[0] < 0) fds[0].fd = -1;
    char buf[65536];
    while (open_count > 0) {
        // The two minutes start anew at each poll, so output on either stream extends them.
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
    // Joined after the program is reaped, and before late is read, which the thread sets.
    if (feed.thread.joinable()) feed.thread.join();
    // A signal's number is added to 128, as shells do: SIGKILL (9) gives 137.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.first_line_late = feed.late;
    return r;
}

}  // namespace bb
