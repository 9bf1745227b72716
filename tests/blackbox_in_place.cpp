// The in-place replacement's properties, over many runs: killed at any
// moment, runs at once, the lock's holder dying, FAT, and every call that a
// run makes failed or killed in turn.
#include "blackbox_harness.h"
#include "in_place_invariants.h"
#include "sjis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace bb;
using sjis::cannot_remove;
using sjis::cannot_rename;

const std::string older_text = "an older backup\r\n";

// A compiler log of about `size` bytes, its converted form, and an older backup.
in_place_texts texts_of(size_t size) {
    in_place_texts t;
    const std::string& E = sjis::E;
    for (int i = 0; t.previous.size() < size; ++i) {
        std::string n = std::to_string(i);
        t.previous += E + "2100 file" + n + ".cpp " + n + ": text\r\nplain line " + n + "\r\n";
        t.converted += "file" + n + ".cpp " + n + ":" + E + "2100: text\r\nplain line " + n + "\r\n";
    }
    t.older = older_text;
    return t;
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
// waiting on it. hangup_ignored: it starts with SIGHUP ignored.
pid_t start_in_place(const std::string& input, const std::string& cwd, const std::vector<std::string>& env = {},
                     const int* gate = nullptr, bool hangup_ignored = false) {
    pid_t pid = fork();
    // Never -1 to a caller: kill(-1, ...) would signal every process.
    if (pid < 0) std::abort();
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
        // As nohup starts it: an ignored signal stays ignored across exec.
        if (hangup_ignored) signal(SIGHUP, SIG_IGN);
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

// The in-place properties' fixture: the input's folder and the working
// folder (the same, or one on another file system: a tmpfs in /dev/shm),
// the input and its texts, and a fault log beside the input's folder. The
// folders go when the test ends, however it ends.
class InPlace : public testing::Test {
protected:
    std::string input_dir, work_dir, input, backup, log;
    in_place_texts texts;

    // The folders, and texts of about `size` bytes for the input `name`;
    // skips where the working folder is to be on another file system and
    // /dev/shm is none. Callers go on only unless IsSkipped() or HasFatalFailure().
    void folders(const std::string& tag, bool across, const std::string& name = "in.log", size_t size = 8192) {
        input_dir = make_scratch(tag);
        ASSERT_NE(input_dir, "") << "no scratch folder: " << std::strerror(errno);
        made_.push_back(input_dir);
        work_dir = input_dir;
        if (across) {
            work_dir = make_scratch_on_tmpfs(tag);
            if (work_dir.empty()) GTEST_SKIP() << "no folder in /dev/shm";
            made_.push_back(work_dir);
            struct stat a, b;
            ASSERT_EQ(stat(input_dir.c_str(), &a), 0);
            ASSERT_EQ(stat(work_dir.c_str(), &b), 0);
            if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the scratch folder's file system";
        }
        input = input_dir + "/" + name;
        backup = input + ".bak";
        log = input_dir + ".faults";
        texts = texts_of(size);
    }
    // Both folders emptied, the input the previous text, the backup the older one.
    void reset() {
        for (const std::string& d : {input_dir, work_dir}) empty_folder(d);
        unlink(log.c_str());
        put_file(input, texts.previous);
        if (texts.with_older) put_file(backup, texts.older);
    }
    // What else than the input, its backup and temporary files either folder holds.
    std::string strangers_in_both() const {
        const std::string base = input.substr(input.rfind('/') + 1);
        return strangers(input_dir, base) + strangers(work_dir, base);
    }
    void TearDown() override {
        for (const std::string& d : made_) sweep(d);
    }

private:
    std::vector<std::string> made_;
};

template <class P>
class InPlaceWith : public InPlace, public testing::WithParamInterface<P> {};

#define FOLDERS_OR_RETURN(...)                     \
    folders(__VA_ARGS__);                          \
    if (IsSkipped() || HasFatalFailure()) return

class InPlaceKilled : public InPlaceWith<bool> {};

// An in-place run killed at any moment never costs the previous text nor
// the input's name (killed_leaves); only temporary files remain.
TEST_P(InPlaceKilled, NeverLosesTheInputNameOrThePreviousText) {
    if (g_windows) GTEST_SKIP() << "killing the process under Wine proves nothing of Windows";
    FOLDERS_OR_RETURN("killed", GetParam(), "big.log", 24u << 20);

    // How long a whole run takes, to spread the kills over it.
    reset();
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    int status = 0;
    waitpid(start_in_place(input, work_dir), &status, 0);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(complete(input, texts), "");
    long run_us = (t1.tv_sec - t0.tv_sec) * 1000000L + (t1.tv_nsec - t0.tv_nsec) / 1000;

    const int kills = 40;
    for (int k = 0; k < kills; ++k) {
        reset();
        pid_t pid = start_in_place(input, work_dir);
        usleep(static_cast<useconds_t>(run_us * k / kills));
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);

        SCOPED_TRACE("killed after " + std::to_string(run_us * k / kills) + " us");
        EXPECT_EQ(killed_leaves(input, texts, false, {input_dir, work_dir}), "");
        EXPECT_EQ(strangers_in_both(), "");
    }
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

bool ended_well(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

struct race_case {
    const char* what;
    bool across;
    size_t size;
    int runs;    // at once
    int rounds;  // natively; under Wine, where a run takes a tenth of a second, fewer
};

void PrintTo(const race_case& c, std::ostream* os) { *os << c.what; }

class InPlaceRace : public InPlaceWith<race_case> {};

// Runs in place on one file at once take turns: each succeeds, the input
// is converted, the backup holds the text before the last run (the
// converted one, after two runs or more), and no temporary file is left.
TEST_P(InPlaceRace, EndsAsRunsInTurn) {
    const race_case& c = GetParam();
    FOLDERS_OR_RETURN("race", c.across, "race.log", c.size);
    const int rounds = g_windows ? (c.rounds + 9) / 10 : c.rounds;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        reset();
        std::vector<int> statuses = runs_together(c.runs, input, work_dir);
        ASSERT_EQ(statuses.size(), static_cast<size_t>(c.runs));
        for (int st : statuses) EXPECT_TRUE(ended_well(st)) << "a run ended with " << st;
        EXPECT_EQ(sjis::difference(read_all(input), texts.converted), "") << "the input";
        EXPECT_EQ(sjis::difference(read_all(backup), texts.converted), "") << "the backup: a run's work was lost";
        EXPECT_EQ(temp_files(input_dir), "");
        EXPECT_EQ(temp_files(work_dir), "");
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, InPlaceRace,
                         testing::Values(race_case{"TwoOnASmallFile", false, 4096, 2, 40},
                                         race_case{"FourOnASmallFile", false, 4096, 4, 20},
                                         race_case{"SixteenOnASmallFile", false, 4096, 16, 5},
                                         race_case{"TwoOnALargeFileFromAnotherFileSystem", true, 16u << 20, 2, 4}),
                         [](const testing::TestParamInfo<race_case>& info) { return std::string(info.param.what); });

bool can_hold_runs() { return g_windows ? g_win_seam : !g_shim.empty(); }

// Where a run is held: after its conversion, its temporary file written
// and its input locked (its sync); or after every look, just before the act
// that puts the converted text under the input name (its last rename: on
// Linux the swap, elsewhere the rename). Stopped there on POSIX (the fault
// library), paused on Windows (the Win32 seam).
enum class hold_at { sync, last_rename };

void PrintTo(hold_at at, std::ostream* os) { *os << (at == hold_at::sync ? "at its sync" : "at its last rename"); }

std::string posix_hold(hold_at at, const std::string& base) {
    if (at == hold_at::sync) return "fsync:signal=STOP:when=1:path=TMP";
    return "rename:signal=STOP:when=1:name=" + base + ";renameat2:signal=STOP:when=1:name=" + base;
}

// The seam's call that holds the run there, and its entry.
const char* windows_hold_call(hold_at at) { return at == hold_at::sync ? "FlushFileBuffers" : "MoveFileExA"; }

std::string windows_hold(hold_at at, const std::string& base, int pause_ms) {
    const std::string pause = ":pause=" + std::to_string(pause_ms) + ":when=1";
    if (at == hold_at::sync) return std::string(windows_hold_call(at)) + pause + ":path=TMP";
    return windows_hold_call(at) + pause + ":name=" + base;
}

// Starts an in-place run under the fault library with `fault`, one of whose
// entries stops it at a call, and `env` added; returns once it is stopped
// there, -1 when it never was.
pid_t start_stopped(const std::string& input, const std::string& cwd, const std::string& fault,
                    const std::vector<std::string>& env = {}, bool hangup_ignored = false) {
    std::vector<std::string> all = env;
    all.push_back("LD_PRELOAD=" + g_shim);
    all.push_back("TAGFERRY_FAULT=" + fault);
    pid_t pid = start_in_place(input, cwd, all, nullptr, hangup_ignored);
    int st = 0;
    if (waitpid(pid, &st, WUNTRACED) != pid || !WIFSTOPPED(st)) return -1;
    return pid;
}

// Starts an in-place run on `input` and holds it there, with `faults` before
// the hold's own and `env` added; returns once it is held (on Windows, for
// `pause_ms`); -1 when it never got there.
pid_t start_held(const std::string& input, const std::string& cwd, const std::string& log, int pause_ms,
                 hold_at at = hold_at::sync, const std::string& faults = "", const std::vector<std::string>& env = {}) {
    unlink(log.c_str());
    const std::string base = input.substr(input.rfind('/') + 1);
    const std::string more = faults.empty() ? "" : faults + ";";
    if (g_windows) {
        std::vector<std::string> all = env;
        all.push_back("TAGFERRY_WIN32_FAULT=" + more + windows_hold(at, base, pause_ms));
        all.push_back("TAGFERRY_FAULT_LOG=" + log);
        pid_t pid = start_in_place(input, cwd, all);
        const auto paused = [&log, at] { return read_all(log).find(windows_hold_call(at)) != std::string::npos; };
        for (int i = 0; i < 300 && !paused(); ++i) usleep(100000);
        if (!paused()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        return pid;
    }
    return start_stopped(input, cwd, more + posix_hold(at, base), env);
}

// Lets a held run go on (on Windows its pause ends by itself).
void release(pid_t pid) {
    if (!g_windows) kill(pid, SIGCONT);
}

// Every entry of the folder, sorted, separated by blanks.
std::string entries(const std::string& dir) {
    std::string all;
    for (const std::string& n : names_in(dir)) all += (all.empty() ? "" : " ") + n;
    return all;
}

// Whether the process waits in that system call now, as /proc tells (the
// runs are the test's own children).
bool waits_in(pid_t pid, long call) {
    const std::string now = read_all("/proc/" + std::to_string(pid) + "/syscall");
    return now.compare(0, std::to_string(call).size() + 1, std::to_string(call) + " ") == 0;
}

// Waits until the run waits for a lock, or ends: true when it waits.
bool waits_for_a_lock(pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
        if (waits_in(pid, SYS_flock)) return true;
        siginfo_t info = {};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return false;
        usleep(10000);
    }
    return false;
}

class InPlaceLock : public InPlace {};

// Whether the process is stopped still: a SIGCONT or SIGHUP from elsewhere
// (a process group orphaned, a stray signal on a busy machine) lets a held
// run go.
bool still_stopped(pid_t pid) {
    const std::string status = read_all("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("\nState:\t");
    return at != std::string::npos && status.compare(at + 8, 1, "T") == 0;
}

// The run that holds the file's lock dies: the next one waits for it until
// then, and goes on after, working on what the dead one left. A round in
// which the held run was let go by another than the test proves nothing,
// and is made again.
TEST_F(InPlaceLock, DiesWithItsHolder) {
    if (!can_hold_runs()) GTEST_SKIP() << "holding a run needs the fault library, or under Wine the seam program";
    FOLDERS_OR_RETURN("lock", false, "held.log", 4096);
    texts.with_older = false;
    for (int round = 1;; ++round) {
        ASSERT_LE(round, 5) << "the held run was let go by another process in every round";
        reset();
        pid_t holder = start_held(input, work_dir, log, 30000);
        ASSERT_GT(holder, 0) << "the holder never reached its sync";
        pid_t next = start_in_place(input, work_dir);
        if (g_windows) {
            // Long enough for a run to end under Wine, had it not waited:
            // there no call shows that it waits.
            usleep(2000000);
        } else {
            // Until it waits for its turn, or ends.
            waits_for_a_lock(next);
        }
        int st = 0;
        const pid_t ended = waitpid(next, &st, WNOHANG);
        const bool held = g_windows || still_stopped(holder);
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        if (!held) {
            if (ended == 0) waitpid(next, nullptr, 0);
            continue;
        }
        EXPECT_EQ(ended, 0) << "the next run did not wait: it ended with " << st;
        if (ended == 0) {
            ASSERT_EQ(waitpid(next, &st, 0), next);
        }
        EXPECT_TRUE(ended_well(st)) << "the next run ended with " << st;
        EXPECT_EQ(complete(input, texts), "");
        EXPECT_EQ(strangers(input_dir, "held.log"), "");
        return;
    }
}

class InPlaceHeldFile : public InPlaceWith<hold_at> {};

// A newer file renamed over the input while a run converts it (a build that
// writes its log by rename), or just before its last rename, after its
// last look: the run replaces nothing, removes what it made, and fails; the
// newer file stays under the input name, the older backup under its own.
TEST_P(InPlaceHeldFile, ANewerFileRenamedOverTheInputIsKept) {
    if (!can_hold_runs()) GTEST_SKIP() << "holding a run needs the fault library, or under Wine the seam program";
    // No swap of two names on Windows: there the look just before the rename stays the guard.
    if (g_windows && GetParam() == hold_at::last_rename) GTEST_SKIP() << "no swap of two names on Windows";
    FOLDERS_OR_RETURN("newer", false, "build.log", 4096);
    reset();
    pid_t run = start_held(input, work_dir, log, 3000, GetParam());
    ASSERT_GT(run, 0) << "the run was never held";
    const std::string newer = "the newer log\r\n";
    put_file(input_dir + "/build.log.new", newer);
    ASSERT_EQ(rename((input_dir + "/build.log.new").c_str(), input.c_str()), 0);
    release(run);
    const int st = wait_a_minute(run);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << "the run ended with " << st;
    EXPECT_EQ(read_all(input), newer) << "the newer file";
    EXPECT_EQ(read_all(backup), older_text) << "the older backup";
    EXPECT_EQ(entries(input_dir), "build.log build.log.bak");
}

INSTANTIATE_TEST_SUITE_P(Held, InPlaceHeldFile, testing::Values(hold_at::sync, hold_at::last_rename),
                         [](const testing::TestParamInfo<hold_at>& info) {
                             return std::string(info.param == hold_at::sync ? "AtItsSync" : "AtItsLastRename");
                         });

struct pair_case {
    const char* what;
    bool backup_run_held;  // the run on the backup is held, else the one on the file
    hold_at at;
};

void PrintTo(const pair_case& c, std::ostream* os) { *os << c.what; }

class InPlaceBackupRun : public InPlaceWith<pair_case> {};

// Runs on a file and on its backup at once take turns, whichever is held
// (after its conversion, or just before its last rename) while the other
// starts: the held one first, then the other, and no text is lost.
TEST_P(InPlaceBackupRun, EndsAsOneOrder) {
    if (!can_hold_runs()) GTEST_SKIP() << "holding a run needs the fault library, or under Wine the seam program";
    const pair_case& c = GetParam();
    FOLDERS_OR_RETURN("pair", false, "a.log", 4096);
    const in_place_texts kept = texts_of(8192);
    texts.older = kept.previous;
    reset();

    pid_t held = start_held(c.backup_run_held ? backup : input, work_dir, log, 3000, c.at);
    ASSERT_GT(held, 0) << "the run was never held";
    pid_t other = start_in_place(c.backup_run_held ? input : backup, work_dir);
    // On Windows the held run's pause ends by itself.
    if (!g_windows) {
        EXPECT_TRUE(waits_for_a_lock(other)) << "the other run did not wait for its turn";
    }
    release(held);
    const int held_st = wait_a_minute(held), other_st = wait_a_minute(other);
    EXPECT_TRUE(ended_well(held_st)) << "the held run ended with " << held_st;
    EXPECT_TRUE(ended_well(other_st)) << "the other run ended with " << other_st;
    EXPECT_EQ(sjis::difference(read_all(input), texts.converted), "") << "a.log";
    if (c.backup_run_held) {
        EXPECT_EQ(complete(input, texts), "") << "a.log";
        EXPECT_EQ(sjis::difference(read_all(backup + ".bak"), kept.previous), "") << "a.log.bak.bak";
    } else {
        // The backup's run converted the file's previous text, and kept it.
        EXPECT_EQ(sjis::difference(read_all(backup), texts.converted), "") << "a.log.bak";
        EXPECT_EQ(sjis::difference(read_all(backup + ".bak"), texts.previous), "") << "a.log.bak.bak";
    }
    EXPECT_EQ(entries(input_dir), "a.log a.log.bak a.log.bak.bak");
}

INSTANTIATE_TEST_SUITE_P(Held, InPlaceBackupRun,
                         testing::Values(pair_case{"TheBackupsRun", true, hold_at::sync},
                                         pair_case{"TheFilesRun", false, hold_at::sync},
                                         pair_case{"TheBackupsRunAtItsLastRename", true, hold_at::last_rename},
                                         pair_case{"TheFilesRunAtItsLastRename", false, hold_at::last_rename}),
                         [](const testing::TestParamInfo<pair_case>& info) { return std::string(info.param.what); });

class InPlaceTurns : public InPlace {};

// A run on the file waits for its turn while the run on its backup is held
// at its first read, and the file is moved to the backup's backup name
// meanwhile (without links, so step c copies): neither waits for the other,
// the backup's run completes and the file's fails to open its input.
TEST_F(InPlaceTurns, NoTwoRunsWaitForEachOther) {
    if (g_windows || g_shim.empty()) GTEST_SKIP() << "the fault library works on the POSIX program";
    FOLDERS_OR_RETURN("cycle", false, "a.log", 4096);
    const in_place_texts kept = texts_of(8192);
    texts.older = kept.previous;
    reset();
    const std::string no_links = "link:error=EPERM;";
    pid_t held = start_stopped(backup, work_dir, no_links + "read:signal=STOP:when=1:name=a.log.bak");
    ASSERT_GT(held, 0) << "the run on the backup never reached its read";
    pid_t other = start_in_place(input, work_dir, {"LD_PRELOAD=" + g_shim, "TAGFERRY_FAULT=" + no_links});
    ASSERT_TRUE(waits_for_a_lock(other)) << "the run on the file never waited";
    ASSERT_EQ(rename(input.c_str(), (backup + ".bak").c_str()), 0);
    release(held);
    const int held_st = wait_a_minute(held), other_st = wait_a_minute(other);
    EXPECT_TRUE(ended_well(held_st)) << "the backup's run ended with " << held_st;
    EXPECT_TRUE(WIFEXITED(other_st) && WEXITSTATUS(other_st) == 1) << "the file's run ended with " << other_st;
    EXPECT_EQ(sjis::difference(read_all(backup), kept.converted), "") << "a.log.bak";
    EXPECT_EQ(sjis::difference(read_all(backup + ".bak"), kept.previous), "") << "a.log.bak.bak";
    EXPECT_EQ(entries(input_dir), "a.log.bak a.log.bak.bak");
}

// Another program's lock: on the backup it is none of the run's business,
// which completes; on the folder the run waits for its turn, and an
// interrupt, a terminate or a hang-up ends the wait at once, by its
// signal, with nothing made.
TEST_F(InPlaceTurns, AnInterruptEndsTheWait) {
    if (g_windows) GTEST_SKIP() << "the waits are seen in /proc";
    FOLDERS_OR_RETURN("wait", false, "a.log", 4096);
    for (const int sig : {0, SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig ? strsignal(sig) : "the backup locked");
        reset();
        const int fd = open(sig ? input_dir.c_str() : backup.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        pid_t run = start_in_place(input, work_dir);
        const bool waited = waits_for_a_lock(run);
        if (sig) {
            EXPECT_TRUE(waited) << "the run did not wait for its turn";
            kill(run, sig);
        } else {
            EXPECT_FALSE(waited) << "the run waits for the backup's lock";
        }
        const int st = wait_a_minute(run);
        close(fd);
        if (sig) {
            EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << "the run ended with " << st;
            EXPECT_EQ(as_before_or_complete(input, texts), "");
            EXPECT_EQ(read_all(input), texts.previous) << "the input";
        } else {
            EXPECT_TRUE(ended_well(st)) << "the run ended with " << st;
            EXPECT_EQ(complete(input, texts), "");
        }
        EXPECT_EQ(entries(input_dir), "a.log a.log.bak");
        if (HasFailure()) break;
    }
}

// A FIFO under the input name or the backup name, through a symbolic
// link, with a writer waiting to open it: the run never opens it, so the
// writer waits on. The backup name is replaced as any other entry; the
// input is refused.
TEST_F(InPlaceTurns, NeverOpensAFifo) {
    if (g_windows) GTEST_SKIP() << "no FIFO under Wine";
    FOLDERS_OR_RETURN("fifo", false, "in.log", 4096);
    const std::string fifo = input_dir + "/fifo";
    for (const bool at_backup : {true, false}) {
        SCOPED_TRACE(at_backup ? "the backup name" : "the input name");
        empty_folder(input_dir);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string name = at_backup ? input : input_dir + "/link.log";
        if (at_backup) put_file(input, texts.previous);
        ASSERT_EQ(symlink("fifo", (name + (at_backup ? ".bak" : "")).c_str()), 0);
        pid_t writer = fork();
        if (writer == 0) {
            const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, fifo.c_str(), O_WRONLY));
            _exit(fd >= 0 ? 0 : 1);
        }
        bool waiting = false;
        for (int i = 0; i < 6000 && !(waiting = waits_in(writer, SYS_openat)); ++i) usleep(10000);
        ASSERT_TRUE(waiting) << "the writer never waited";
        const int st = wait_a_minute(start_in_place(name, work_dir));
        EXPECT_EQ(waitpid(writer, nullptr, WNOHANG), 0) << "the run opened the FIFO";
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        if (at_backup) {
            EXPECT_TRUE(ended_well(st)) << "the run ended with " << st;
            EXPECT_EQ(complete(input, texts), "");
            EXPECT_EQ(entries(input_dir), "fifo in.log in.log.bak");
        } else {
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << "the run ended with " << st;
            EXPECT_EQ(entries(input_dir), "fifo link.log");
        }
        if (HasFailure()) break;
    }
}

// Runs on two files whose backups are each other's files (in.log.bak a
// name of f.log, f.log.bak one of in.log), one held after its conversion:
// the other waits for its turn, never for a lock whose holder waits for
// its own. Both end, each file converted, each backup its previous text.
class InPlaceCrossedBackups : public InPlace {};

TEST_F(InPlaceCrossedBackups, WaitForNoOne) {
    if (!can_hold_runs()) GTEST_SKIP() << "holding a run needs the fault library, or under Wine the seam program";
    FOLDERS_OR_RETURN("crossed", false, "in.log", 4096);
    const std::string other = input_dir + "/f.log";
    const in_place_texts f_texts = texts_of(8192);
    texts.with_older = false;
    reset();
    put_file(other, f_texts.previous);
    ASSERT_EQ(link(other.c_str(), backup.c_str()), 0) << std::strerror(errno);
    ASSERT_EQ(link(input.c_str(), (other + ".bak").c_str()), 0) << std::strerror(errno);
    pid_t a = start_held(input, work_dir, log, 3000);
    ASSERT_GT(a, 0) << "the run on in.log never reached its sync";
    // In one folder: the run on f.log waits for its turn.
    pid_t b = start_in_place(other, work_dir);
    release(a);
    const int a_st = wait_a_minute(a), b_st = wait_a_minute(b);
    EXPECT_TRUE(ended_well(a_st)) << "the run on in.log ended with " << a_st << " (-1: it never ended)";
    EXPECT_TRUE(ended_well(b_st)) << "the run on f.log ended with " << b_st << " (-1: it never ended)";
    EXPECT_EQ(complete(input, texts), "") << "in.log";
    EXPECT_EQ(complete(other, f_texts), "") << "f.log";
    EXPECT_EQ(entries(input_dir), "f.log f.log.bak in.log in.log.bak");
}

// Lets a stopped run go on: it completes, and leaves no temporary file.
void continues_to_complete(pid_t run, const std::string& input, const in_place_texts& texts) {
    kill(run, SIGCONT);
    const int st = wait_a_minute(run);
    EXPECT_TRUE(ended_well(st)) << "the run ended with " << st;
    EXPECT_EQ(complete(input, texts), "");
    EXPECT_EQ(temp_files(input.substr(0, input.rfind('/'))), "");
}

class InPlaceSecondName : public InPlace {};

// The backup name made another name of the previous text's second name
// just before that is renamed over it (step e): a rename between two names
// of one file changes nothing, and the second name must go all the same.
TEST_F(InPlaceSecondName, GoesWhereTheBackupNameIsAlreadyOneOfItsFile) {
    if (g_windows || g_shim.empty()) GTEST_SKIP() << "the fault library works on the POSIX program";
    FOLDERS_OR_RETURN("second", false);
    texts.with_older = false;
    reset();
    pid_t run = start_stopped(input, work_dir, "rename:signal=STOP:when=1:name=in.log.bak");
    ASSERT_GT(run, 0) << "the run never renamed over the backup name";
    // The previous text's second name: a temporary name of the input's file.
    struct stat in_st, t_st;
    ASSERT_EQ(stat(input.c_str(), &in_st), 0);
    std::string second;
    for (const std::string& n : names_in(input_dir)) {
        const std::string path = input_dir + "/" + n;
        if (is_temp_name(n) && stat(path.c_str(), &t_st) == 0 && t_st.st_ino == in_st.st_ino) second = path;
    }
    if (second.empty()) kill(run, SIGKILL);
    ASSERT_NE(second, "") << "no second name of the input: " << entries(input_dir);
    unlink(backup.c_str());
    ASSERT_EQ(link(second.c_str(), backup.c_str()), 0) << std::strerror(errno);
    continues_to_complete(run, input, texts);
}

class InPlaceIgnoredHangUp : public InPlace {};

// A run started with SIGHUP ignored (nohup) keeps it so: a hang-up at its
// last rename neither undoes nor ends it.
TEST_F(InPlaceIgnoredHangUp, TakesNoHangUp) {
    if (g_windows || g_shim.empty()) GTEST_SKIP() << "the fault library works on the POSIX program";
    FOLDERS_OR_RETURN("nohup", false);
    reset();
    pid_t run = start_stopped(input, work_dir, posix_hold(hold_at::last_rename, "in.log"), {}, true);
    ASSERT_GT(run, 0) << "the run never reached its last rename";
    kill(run, SIGHUP);
    continues_to_complete(run, input, texts);
}

class InPlaceTemporaryFile : public InPlace {};

// A folder named TMP1.$$$ in the working folder, refused as Windows refuses
// it, is a name taken, not a folder that takes no new file: while the run
// is held the temporary file is TMP2.$$$ there, and none beside the input.
TEST_F(InPlaceTemporaryFile, PassesAFolderOfItsName) {
    if (!g_win_seam) GTEST_SKIP() << "the Win32 seam refuses the folder as Windows does";
    FOLDERS_OR_RETURN("tmpdir", false);
    ASSERT_EQ(mkdir((input_dir + "/sub").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((input_dir + "/TMP1.$$$").c_str(), 0777), 0);
    input = input_dir + "/sub/in.log";
    backup = input + ".bak";
    texts.with_older = false;
    put_file(input, texts.previous);
    pid_t run = start_held("sub/in.log", work_dir, log, 1000, hold_at::sync,
                           "CreateFileA:error=ERROR_ACCESS_DENIED:path=TMP1.$$$:if=folder");
    ASSERT_GT(run, 0) << "the run never reached its sync";
    EXPECT_EQ(entries(input_dir + "/sub"), "in.log") << "beside the input while held";
    EXPECT_EQ(entries(input_dir), "TMP1.$$$ TMP2.$$$ sub") << "the working folder while held";
    const int st = wait_a_minute(run);
    EXPECT_TRUE(ended_well(st)) << "the run ended with " << st;
    EXPECT_EQ(complete(input, texts), "");
}

struct left_case {
    const char* what;
    const char* fault;
};

void PrintTo(const left_case& c, std::ostream* os) { *os << c.what; }

class InPlaceCleanUpFails : public InPlaceWith<left_case> {};

// The fault library's environment for a run with `fault`, logging each
// fault it injects to `log`.
std::vector<std::string> faulty(const std::string& fault, const std::string& log) {
    return {"LD_PRELOAD=" + g_shim, "TAGFERRY_FAULT=" + fault, "TAGFERRY_FAULT_LOG=" + log};
}

// A copy or a claimed name that fails, and whose clean-up fails too: the
// run fails as it would, and names the file it left after its message.
TEST_P(InPlaceCleanUpFails, NamesTheFileLeft) {
    if (g_windows || g_shim.empty()) GTEST_SKIP() << "the fault library works on the POSIX program";
    FOLDERS_OR_RETURN("left", false);
    reset();
    test_case c;
    result r = run_program({g_program, "-o", "in.log"}, input_dir, c, input_dir, faulty(GetParam().fault, log));
    EXPECT_NE(read_all(log).find("unlink error 5"), std::string::npos) << "the clean-up never failed: " << read_all(log);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(as_before_or_complete(input, texts), "");
    EXPECT_EQ(read_all(input), texts.previous) << "the input";
    const std::string temps = temp_files(input_dir);
    ASSERT_EQ(std::count(temps.begin(), temps.end(), ' '), 1) << "one file left: " << temps;
    EXPECT_EQ(sjis::shown(r.out),
              sjis::shown(cannot_rename("in.log", "in.log.bak") + cannot_remove(temps.substr(0, temps.size() - 1))));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InPlaceCleanUpFails,
    testing::Values(left_case{"ACopyWithoutLinks", "link:error=EPERM;write:error=ENOSPC:when=2:path=TMP;unlink:error=EIO:when=1:path=TMP"},
                    left_case{"AClaimOnFat", "link:error=EPERM;renameat2:error=EINVAL;rename:error=EIO:when=1;unlink:error=EIO:when=1"}),
    [](const testing::TestParamInfo<left_case>& info) { return std::string(info.param.what); });

// Runs a command line through the shell; true when it exits 0.
bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// What a command line prints; empty when it fails.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t got; (got = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, got);
    return pclose(p) == 0 ? out : "";
}

class InPlaceOnFat : public InPlace {};

// FAT, as on USB drives and many shares: no links, no permission bits, no
// rename that refuses to replace. Made with mkfs.fat and mounted through
// FUSE (fusefat, single-threaded: it is not safe with more), so as root;
// the fixture's sweep unmounts it. The in-place promises hold there too:
// beside the input, from another volume, and with runs at once.
TEST_F(InPlaceOnFat, KeepsItsPromises) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    if (!shell("command -v fusefat >/dev/null && command -v mkfs.fat >/dev/null && test -c /dev/fuse"))
        GTEST_SKIP() << "no fusefat, mkfs.fat or /dev/fuse (Debian: fusefat dosfstools)";
    FOLDERS_OR_RETURN("fat", false, "fat.log", 64 * 1024);
    const std::string image = input_dir + "/fat.img", mnt = input_dir + "/mnt";
    ASSERT_TRUE(shell("truncate -s 16M '" + image + "' && mkfs.fat '" + image + "' >/dev/null && mkdir '" + mnt +
                      "' && fusefat -s -o rw+ '" + image + "' '" + mnt + "' >/dev/null 2>&1"));
    int round = 0;
    for (const bool across : {false, true}) {
        SCOPED_TRACE(across ? "working folder on another volume" : "working folder beside the input");
        for (int runs = 1; runs <= 2; ++runs) {
            // Each round in a folder of its own: fusefat refuses writes into
            // a file that a rename has put in another's place.
            const std::string dir = mnt + "/" + std::to_string(++round);
            ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
            const std::string on_fat = dir + "/fat.log";
            const std::string cwd = across ? input_dir : dir;
            put_file(on_fat, texts.previous);
            put_file(on_fat + ".bak", texts.older);
            std::vector<int> statuses = runs_together(runs, on_fat, cwd);
            ASSERT_EQ(statuses.size(), static_cast<size_t>(runs));
            for (int st : statuses) EXPECT_TRUE(ended_well(st)) << runs << " runs: one ended with " << st;
            EXPECT_EQ(sjis::difference(read_all(on_fat), texts.converted), "") << "the input";
            EXPECT_EQ(sjis::difference(read_all(on_fat + ".bak"), runs == 1 ? texts.previous : texts.converted), "")
                << "the backup";
            EXPECT_EQ(strangers(dir, "fat.log"), "");
            EXPECT_EQ(temp_files(dir), "");
            EXPECT_EQ(temp_files(input_dir), "");
        }
    }
    // A volume blind to case, which numbers each spelling apart: every
    // spelling of the input, in any part of its path, is the input, also
    // where the output's spelling is the entry's own. The file is made under
    // `made`; the run writes into "-o" + `out`.
    const struct {
        const char *made, *in, *out;
    } spellings[] = {
        {"build.log", "build.log", "BUILD.LOG"},
        {"BUILD.LOG", "build.log", "BUILD.LOG"},
        {"dir/build.log", "dir/build.log", "DIR/build.log"},
        {"dir/build.log", "DIR/build.log", "dir/build.log"},
    };
    for (const auto& s : spellings) {
        SCOPED_TRACE(std::string(s.in) + " -o" + s.out + ", the entry " + s.made);
        const std::string dir = mnt + "/" + std::to_string(++round);
        ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
        if (std::strchr(s.made, '/')) {
            ASSERT_EQ(mkdir((dir + "/dir").c_str(), 0777), 0);
        }
        put_file(dir + "/" + s.made, texts.previous);
        EXPECT_TRUE(shell("cd '" + dir + "' && " + (g_wrapper.empty() ? "" : "'" + g_wrapper + "' ") + "'" +
                          g_program + "' " + s.in + " -o" + s.out + " </dev/null >/dev/null"));
        EXPECT_EQ(sjis::difference(read_all(dir + "/" + s.made), texts.converted), "") << "the input, by another case";
        EXPECT_EQ(sjis::difference(read_all(dir + "/" + s.made + ".bak"), texts.previous), "") << "its backup";
        EXPECT_EQ(temp_files(dir), "");
    }
    // Working in a FAT folder, which holds no owner, bits, ACL or
    // attributes: the converted text and its backup are guarded as the input.
    const std::string guarded = input_dir + "/guarded.log";
    put_file(guarded, texts.previous);
    ASSERT_TRUE(shell("chown 65534:65534 '" + guarded + "' && chmod 600 '" + guarded + "'"));
    // (Wine carries none of these: docs/windows.md.)
    if (!g_windows && shell("setfacl -m u:2005:r '" + guarded + "' 2>/dev/null && setfattr -n user.origin -v build '" +
                            guarded + "' 2>/dev/null")) {
        const auto guards = [](const std::string& path) {
            return output_of("stat -c '%a %u:%g' '" + path + "' && getfacl -cnEp '" + path +
                             "' && getfattr --absolute-names -d -m '^user\\.' '" + path + "'");
        };
        const std::string want = guards(guarded);
        ASSERT_NE(want, "");
        const std::string dir = mnt + "/" + std::to_string(++round);
        ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
        EXPECT_TRUE(shell("cd '" + dir + "' && " + (g_wrapper.empty() ? "" : "'" + g_wrapper + "' ") + "'" +
                          g_program + "' -o '" + guarded + "' </dev/null >/dev/null"));
        EXPECT_EQ(sjis::difference(read_all(guarded), texts.converted), "");
        EXPECT_EQ(guards(guarded), want) << "the converted text";
        EXPECT_EQ(replace_all(guards(guarded + ".bak"), ".log.bak", ".log"), want) << "its backup";
    }
    EXPECT_TRUE(shell("fusermount -u '" + mnt + "'"));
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

// The volume's faults, then the call's.
std::string with_volume(const char* volume_fault, const std::string& fault) {
    return std::string(volume_fault) + (*volume_fault ? ";" : "") + fault;
}

class InPlaceEveryCall : public InPlaceWith<volume_kind> {};

// Every call that a run makes, failed or killed in turn: a failed run
// leaves the input and the older backup as they were and names every file
// it cannot remove; a killed one leaves the texts as killed_leaves says;
// a run that succeeds leaves nothing else.
TEST_P(InPlaceEveryCall, NeverLosesAText) {
    if (g_windows || g_shim.empty()) GTEST_SKIP() << "the fault library works on the POSIX program";
    const volume_kind& v = GetParam();
    FOLDERS_OR_RETURN("calls", false);
    texts.with_older = v.older;
    test_case c;
    for (const char* call : {"renameat2", "link", "open", "read", "fsync", "close", "rename", "unlink"}) {
        for (const std::string how : {"error=EIO", "signal=KILL"}) {
            for (int n = 1;; ++n) {
                reset();
                const std::string fault = with_volume(v.fault, std::string(call) + ":" + how + ":when=" + std::to_string(n));
                SCOPED_TRACE(fault);
                result r = run_program({g_program, "-o", "in.log"}, input_dir, c, input_dir, faulty(fault, log));
                const bool reached = read_all(log).find(std::string(call) + (how[0] == 'e' ? " error 5 " : " KILL")) !=
                                     std::string::npos;
                // A failure's reasons name the input; a complete run says nothing.
                if (r.status == 0) {
                    EXPECT_EQ(r.err, "");
                } else if (r.status == 1) {
                    EXPECT_TRUE(sjis::reason_lines(r.err) && r.err.rfind("tagferry: in.log: ", 0) == 0) << r.err;
                }
                const std::string temps = temp_files(input_dir);
                EXPECT_EQ(strangers(input_dir, "in.log"), "");
                if (r.status == 0) {
                    EXPECT_EQ(complete(input, texts), "");
                    EXPECT_EQ(temps, "");
                } else if (r.status == 1) {
                    // Every name left is reported, and only such a run may end
                    // with the replacement complete.
                    for (size_t at = 0, end; (end = temps.find(' ', at)) != std::string::npos; at = end + 1) {
                        EXPECT_NE(r.out.find(temps.substr(at, end - at)), std::string::npos)
                            << temps.substr(at, end - at) << " is left and not named: " << sjis::shown(r.out);
                    }
                    EXPECT_EQ(as_before_or_complete(input, texts), "");
                } else {
                    EXPECT_EQ(r.status, 128 + SIGKILL);
                    // Only without links, or where the older backup's own link
                    // failed, is it ever moved aside.
                    EXPECT_EQ(killed_leaves(input, texts, *v.fault != 0, {input_dir}), "");
                }
                if (!reached || HasFailure()) break;
            }
        }
    }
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

class InPlaceInterrupted : public InPlaceWith<interrupt_case> {};

// An interrupt, a terminate or a hang-up just before each call of a run in
// turn (the run stopped there by the fault library, sent the signal and
// continued) ends it as a failure does: the input and the older backup as
// they were, or the replacement complete; no name the run made is left;
// and the run ends by that signal.
TEST_P(InPlaceInterrupted, LeavesNothingAndEndsByTheSignal) {
    if (g_windows || g_shim.empty()) GTEST_SKIP() << "the fault library works on the POSIX program";
    const interrupt_case& v = GetParam();
    FOLDERS_OR_RETURN("interrupted", v.across);
    for (const char* call :
         {"flock", "open", "read", "write", "fchown", "fchmod", "fsync", "close", "link", "renameat2", "rename", "unlink"}) {
        bool reached = true;
        for (int n = 1; reached; ++n) {
            for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
                reset();
                const std::string fault = with_volume(v.fault, std::string(call) + ":signal=STOP:when=" + std::to_string(n));
                SCOPED_TRACE(fault + ", then " + strsignal(sig));
                pid_t pid = start_in_place(input, work_dir, {"LD_PRELOAD=" + g_shim, "TAGFERRY_FAULT=" + fault});
                int st = 0;
                ASSERT_EQ(waitpid(pid, &st, WUNTRACED), pid);
                if (!WIFSTOPPED(st)) {
                    // No such call: the run went through.
                    EXPECT_TRUE(ended_well(st)) << "a run without a stop ended with " << st;
                    reached = false;
                    break;
                }
                kill(pid, sig);
                kill(pid, SIGCONT);
                st = wait_a_minute(pid);
                EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << "the run ended with " << st;
                EXPECT_EQ(as_before_or_complete(input, texts), "");
                EXPECT_EQ(temp_files(input_dir), "");
                EXPECT_EQ(temp_files(work_dir), "");
                EXPECT_EQ(strangers(input_dir, "in.log"), "");
                if (HasFailure()) return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, InPlaceInterrupted,
                         testing::Values(interrupt_case{"WithLinks", "", false},
                                         interrupt_case{"WithoutLinks", "link:error=EPERM", false},
                                         interrupt_case{"Fat", "link:error=EPERM;renameat2:error=EINVAL", false},
                                         interrupt_case{"FromAnotherFileSystem", "", true},
                                         interrupt_case{"FromAnotherFileSystemWithoutLinks", "link:error=EPERM", true}),
                         [](const testing::TestParamInfo<interrupt_case>& info) { return std::string(info.param.what); });

// On Windows a console control event (Ctrl-C, Ctrl-Break, the console
// window closed, logoff, shutdown) comes at each call of a run in turn, through the seam,
// which calls the program's handler on a thread of its own as Windows
// does: the run ends with status 1, leaving the input and the older backup
// as they were or the replacement complete, and no name it made.
class InPlaceConsoleEvent : public InPlaceWith<bool> {};

TEST_P(InPlaceConsoleEvent, LeavesNothingAndEndsWithStatusOne) {
    if (!g_win_seam) GTEST_SKIP() << "the Win32 seam sends the events";
    const bool across = GetParam();
    FOLDERS_OR_RETURN("console", across);
    test_case c;
    for (const char* point : {"ReadFile:path=in.log", "WriteFile:path=TMP", "FlushFileBuffers", "CloseHandle",
                              "CreateHardLinkA", "MoveFileExA", "DeleteFileA", "WaitForSingleObject"}) {
        bool reached = true;
        for (int n = 1; reached; ++n) {
            for (const char* event : {"C", "BREAK", "CLOSE", "LOGOFF", "SHUTDOWN"}) {
                const std::string fault = std::string(point) + ":ctrl=" + event + ":when=" + std::to_string(n);
                SCOPED_TRACE(fault);
                reset();
                result r = run_program({g_wrapper, g_program, "-o", across ? input : "in.log"}, work_dir, c, work_dir,
                                       {"TAGFERRY_WIN32_FAULT=" + fault, "TAGFERRY_FAULT_LOG=" + log});
                EXPECT_EQ(r.err, "");
                if (read_all(log).empty()) {
                    EXPECT_EQ(r.status, 0) << "a run without an event";
                    reached = false;
                    break;
                }
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(as_before_or_complete(input, texts), "");
                EXPECT_EQ(temp_files(input_dir), "");
                EXPECT_EQ(temp_files(work_dir), "");
                EXPECT_EQ(strangers(input_dir, "in.log"), "");
                if (HasFailure()) return;
            }
        }
    }
}

// The event while the run goes on (the seam's if=running): the handler
// undoes, and the run's own thread goes on until the handler's end. The
// handler keeps the hold to the end, or the run makes names after the undo.
TEST_P(InPlaceConsoleEvent, WhileTheRunGoesOnLeavesNothing) {
    if (!g_win_seam) GTEST_SKIP() << "the Win32 seam sends the events";
    FOLDERS_OR_RETURN("console", GetParam());
    test_case c;
    for (const char* point : {"WaitForSingleObject", "ReadFile:path=in.log", "WriteFile:path=TMP"}) {
        for (int n = 1;; ++n) {
            const std::string fault = std::string(point) + ":ctrl=C:if=running:when=" + std::to_string(n);
            SCOPED_TRACE(fault);
            reset();
            result r = run_program({g_wrapper, g_program, "-o", GetParam() ? input : "in.log"}, work_dir, c, work_dir,
                                   {"TAGFERRY_WIN32_FAULT=" + fault, "TAGFERRY_FAULT_LOG=" + log});
            EXPECT_EQ(r.err, "");
            if (read_all(log).empty()) {
                EXPECT_EQ(r.status, 0) << "a run without an event";
                break;
            }
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(as_before_or_complete(input, texts), "");
            EXPECT_EQ(temp_files(input_dir), "");
            EXPECT_EQ(temp_files(work_dir), "");
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WorkingFolder, InPlaceConsoleEvent, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OnAnotherFileSystem" : "BesideTheInput");
                         });

// A named output that becomes the input between the look at the names
// and the open (the run held there, and the input renamed to the output's
// name) is never emptied: the run ends with its open message, and the
// text stays whole under its new name. So also with standard input
// redirected from the input.
class NamedOutput : public InPlace {};

TEST_F(NamedOutput, NeverEmptiesTheFileRead) {
    if (g_windows || g_shim.empty()) GTEST_SKIP() << "the fault library works on the POSIX program";
    FOLDERS_OR_RETURN("output", false);
    const std::string out = input_dir + "/out.log";
    for (const bool from_stdin : {false, true}) {
        SCOPED_TRACE(from_stdin ? "standard input" : "a named input");
        reset();
        const std::string preload = "LD_PRELOAD=" + g_shim;
        pid_t pid = fork();
        if (pid == 0) {
            int in_fd = open(from_stdin ? input.c_str() : "/dev/null", O_RDONLY);
            int out_fd = open("/dev/null", O_WRONLY);
            dup2(in_fd, 0);
            dup2(out_fd, 1);
            if (chdir(input_dir.c_str()) != 0) _exit(126);
            putenv(const_cast<char*>(preload.c_str()));
            putenv(const_cast<char*>("TAGFERRY_FAULT=open:signal=STOP:name=out.log"));
            if (from_stdin) {
                execl(g_program.c_str(), g_program.c_str(), "-oout.log", static_cast<char*>(nullptr));
            } else {
                execl(g_program.c_str(), g_program.c_str(), "in.log", "-oout.log", static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(st)) << "the run was not held at its open: " << st;
        ASSERT_EQ(rename(input.c_str(), out.c_str()), 0);
        kill(pid, SIGCONT);
        st = wait_a_minute(pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << "the run ended with " << st;
        EXPECT_EQ(sjis::difference(read_all(out), texts.previous), "") << "the text read";
    }
}

// Windows' ANSI calls take no name of MAX_PATH (260) bytes or more: an
// input whose full name fits (258 bytes, "Z:" and its Unix path under
// Wine) but whose backup name or temporary names beside it would not, is
// refused before anything is made, and the message names the backup.
class InPlaceLongNames : public InPlace {};

TEST_F(InPlaceLongNames, RefusedBeforeAnythingIsMade) {
    if (!g_windows) GTEST_SKIP() << "the length is Windows' limit";
    FOLDERS_OR_RETURN("long", false);
    const size_t want = 256 - input_dir.size() - std::strlen("/in.log");
    ASSERT_GT(want, 4u) << input_dir << " is too long a folder for this test";
    const std::string one = input_dir + "/" + std::string((want - 1) / 2, 'a');
    const std::string two = one + "/" + std::string(want - 1 - (want - 1) / 2 - 1, 'b');
    ASSERT_EQ(mkdir(one.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(two.c_str(), 0777), 0);
    const std::string deep = two + "/in.log";
    ASSERT_EQ(deep.size(), 256u);
    put_file(deep, texts.previous);
    put_file(deep + ".bak", texts.older);
    test_case c;
    const result r = run_program({g_wrapper, g_program, "-o", deep}, input_dir, c, input_dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sjis::shown(r.out), sjis::shown(cannot_rename(deep, deep + ".bak")));
    EXPECT_EQ(read_all(deep), texts.previous);
    EXPECT_EQ(read_all(deep + ".bak"), texts.older);
    EXPECT_EQ(temp_files(two), "");
    EXPECT_EQ(temp_files(input_dir), "");
}

// Under Wine a file that grows while the run reads its identity from two
// handles is still one file: volume and index agree. The run is held at
// its look at the output's identity (the seam's pause), where the test
// appends to the input; `in.log -ohl.log` with hl.log a hard link is then
// replaced in place, and `-oin.log < in.log` refused, the file never emptied.
class GrowingUnderWine : public InPlace {};

TEST_F(GrowingUnderWine, IsOneFile) {
    if (!g_win_seam) GTEST_SKIP() << "the Win32 seam holds the run";
    FOLDERS_OR_RETURN("growing", false);
    const std::string grown = "plain line appended\r\n";
    for (const bool from_stdin : {false, true}) {
        SCOPED_TRACE(from_stdin ? "-oin.log < in.log" : "in.log -ohl.log");
        reset();
        unlink(backup.c_str());
        const std::string link_name = input_dir + "/hl.log";
        if (!from_stdin) {
            ASSERT_EQ(link(input.c_str(), link_name.c_str()), 0);
        }
        // Held at the look at the output's name, after the input's.
        const std::string fault = std::string("TAGFERRY_WIN32_FAULT=GetFileInformationByHandle:pause=3000:path=") +
                                  (from_stdin ? "in.log" : "hl.log");
        const std::string log_env = "TAGFERRY_FAULT_LOG=" + log;
        pid_t pid = fork();
        if (pid == 0) {
            int in_fd = open(from_stdin ? input.c_str() : "/dev/null", O_RDONLY);
            int null_fd = open("/dev/null", O_WRONLY);
            dup2(in_fd, 0);
            dup2(null_fd, 1);
            if (chdir(input_dir.c_str()) != 0) _exit(126);
            putenv(const_cast<char*>(fault.c_str()));
            putenv(const_cast<char*>(log_env.c_str()));
            if (from_stdin) {
                execl(g_wrapper.c_str(), g_wrapper.c_str(), g_program.c_str(), "-oin.log", static_cast<char*>(nullptr));
            } else {
                execl(g_wrapper.c_str(), g_wrapper.c_str(), g_program.c_str(), "in.log", "-ohl.log",
                      static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        for (int tries = 0; read_all(log).empty() && tries < 6000; ++tries) usleep(10000);
        ASSERT_NE(read_all(log), "") << "the run never looked at an identity twice";
        int fd = open(input.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(write_all(fd, grown));
        close(fd);
        const int st = wait_a_minute(pid);
        if (from_stdin) {
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << "the run ended with " << st;
            EXPECT_EQ(sjis::difference(read_all(input), texts.previous + grown), "") << "the input";
        } else {
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the run ended with " << st;
            EXPECT_EQ(sjis::difference(read_all(input), texts.converted + grown), "") << "the input, in place";
            EXPECT_EQ(sjis::difference(read_all(backup), texts.previous + grown), "") << "its backup";
            EXPECT_EQ(sjis::difference(read_all(link_name), texts.previous + grown), "") << "the other link";
        }
    }
}

// Under Wine a signal comes as a console event, which Wine's own handling
// ends with status 0. Sent to a run held at its read (the seam's pause),
// with standard input a pipe that stays open, an interrupt ends every mode
// with status 1, and in place leaves the files as they were.
class InterruptUnderWine : public InPlace {};

TEST_F(InterruptUnderWine, EndsEveryModeWithStatusOne) {
    if (!g_win_seam) GTEST_SKIP() << "the Win32 seam holds the run";
    FOLDERS_OR_RETURN("wine-interrupt", false);
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* held;
    } modes[] = {
        {"a filter", {}, "<stdin>"},
        {"to a named file", {"-oout.log"}, "<stdin>"},
        {"in place", {"in.log", "-o"}, "in.log"},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.what);
        reset();
        const std::string fault = std::string("TAGFERRY_WIN32_FAULT=ReadFile:pause=60000:path=") + m.held;
        const std::string log_env = "TAGFERRY_FAULT_LOG=" + log;
        int feed[2];
        ASSERT_EQ(pipe(feed), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(feed[0], 0);
            close(feed[0]);
            close(feed[1]);
            int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, 1);
            if (chdir(input_dir.c_str()) != 0) _exit(126);
            putenv(const_cast<char*>(fault.c_str()));
            putenv(const_cast<char*>(log_env.c_str()));
            std::vector<const char*> argv = {g_wrapper.c_str(), g_program.c_str()};
            for (const std::string& a : m.args) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execv(argv[0], const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(feed[0]);
        // Held: the seam notes the read before it waits.
        for (int tries = 0; read_all(log).empty() && tries < 6000; ++tries) usleep(10000);
        ASSERT_NE(read_all(log), "") << "the run never reached its read";
        kill(pid, SIGINT);
        const int st = wait_a_minute(pid);
        close(feed[1]);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << "the run ended with " << st;
        EXPECT_EQ(read_all(input), texts.previous);
        EXPECT_EQ(read_all(backup), texts.older);
        EXPECT_EQ(temp_files(input_dir), "");
        EXPECT_EQ(strangers(input_dir, "in.log"), m.args.size() == 1 ? "out.log " : "");
    }
}

}  // namespace
