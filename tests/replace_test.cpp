// The in-place replacement (replace/) run in this process over memory_fs:
// every call of a run failed in turn in every way it can fail, and the
// process killed at every call, before and after it is made; the names are
// then held against the contract in replace/replace.h. Each run is
// followed by another in the same process, which must complete.
#include "memory_fs.h"
#include "replace/replace.h"
#include "sjis.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <set>

namespace {

namespace mfs = memory_fs;

const std::string previous_text = "first line\nsecond line\n" + std::string(300, 'x') + "\nlast\n";
const std::string converted_text = "first line\r\nsecond line\r\n" + std::string(300, 'x') + "\r\nlast\r\n";
const std::string older_text = "an older backup\r\n";

// The conversion a caller makes: every line end written anew.
bool convert(const replace_streams& s) {
    std::string text;
    text_block b;
    for (;;) {
        read_status st = text_in_block(s.in, &b);
        if (st == read_status::end) break;
        if (st == read_status::failed) return false;
        if (st == read_status::waits) continue;
        std::string piece(reinterpret_cast<const char*>(b.p), static_cast<size_t>(b.stop - b.p));
        if (b.lines) piece.resize(text_strip_cr(reinterpret_cast<unsigned char*>(&piece[0]), piece.size()));
        text += piece;
    }
    return text_out_text(s.out, text.data(), text.size());
}

enum class ending { begin_failed, rolled_back, complete, commit_failed, killed };

const char* ending_name(ending e) {
    switch (e) {
    case ending::begin_failed:
        return "the begin failed";
    case ending::rolled_back:
        return "the conversion failed and was rolled back";
    case ending::complete:
        return "complete";
    case ending::commit_failed:
        return "the commit failed";
    case ending::killed:
        return "killed";
    }
    return "?";
}

struct outcome {
    ending how;
    replace_result res;
};

std::string function_of(const std::string& call) { return call.substr(0, call.find(' ')); }

// The streams of the last run, once its begin handed them out.
replace_streams g_streams;

// One run as the program makes it: begin, convert, commit; or roll back
// when the conversion fails.
outcome run(const char* input) {
    outcome o{ending::killed, {}};
    g_streams = {};
    try {
        if (!replace_begin(input, &g_streams, &o.res)) {
            g_streams = {};
            o.how = ending::begin_failed;
        } else if (!convert(g_streams)) {
            replace_rollback(&o.res);
            o.how = ending::rolled_back;
        } else {
            o.how = replace_commit(&o.res) ? ending::complete : ending::commit_failed;
        }
    } catch (const mfs::killed&) {
        o.how = ending::killed;
    }
    return o;
}

// The room's state of a killed run is dropped as a new process would not
// have it: the list emptied with every call failing and doing nothing.
// Its memory goes with it too: the streams' buffers, wherever it stopped
// (closing them again is harmless).
void bury() {
    mfs::die();
    replace_result res;
    replace_rollback(&res);
    if (g_streams.out) {
        (void)text_out_close(g_streams.out, false);
        text_in_close(g_streams.in);
    }
    mfs::revive();
}

// ---- The setups -----------------------------------------------------------

// The input in the working folder, in another folder of its volume (in/),
// or in one (in/) on another volume than the working folder.
enum class where { here, other_folder, other_volume };

// The input on the volume, an older backup beside it, and nothing else:
// setup{"Name", volume}, then what differs by name.
struct setup {
    const char* what;
    mfs::volume vol;             // the input's volume
    bool older = true;           // an older backup is there
    bool older_linked = false;   // it is another name of the input
    where folder = where::here;  // the input's folder
    int taken_beside = 0;        // temporary names beside the input taken, from the first tried
    int taken_here = 0;          // and in the working folder, from TMP1.$$$ on
    // The older backup is a symbolic link to this name, not a file.
    const char* symlink_to = nullptr;
    bool here_refused = false;  // the working folder takes no new entry

    setup& no_older_backup() { older = false; return *this; }
    setup& older_backup_linked_to_the_input() { older_linked = true; return *this; }
    setup& input_in(where w) { folder = w; return *this; }
    setup& names_taken_beside_the_input(int n) { taken_beside = n; return *this; }
    setup& names_taken_in_the_working_folder(int n) { taken_here = n; return *this; }
    setup& older_backup_a_symbolic_link_to(const char* name) { symlink_to = name; return *this; }
    setup& working_folder_refusing_new_files() { here_refused = true; return *this; }
};

void PrintTo(const setup& s, std::ostream* os) { *os << s.what; }

const mfs::volume links{true, true};
const mfs::volume no_links{false, true};
const mfs::volume fat{false, false, false};

// The beside-the-input counter starts at the process id times 8.
const unsigned long pid = 1;
const int first_beside = 9;

// The room keeps the input's name until the next begin: a literal outlives it.
const char* input_name(const setup& s) { return s.folder == where::here ? "in.log" : "in/in.log"; }
std::string input_of(const setup& s) { return input_name(s); }
std::string folder_of(const setup& s) { return s.folder == where::here ? "" : "in/"; }

void make_world(const setup& s) {
    mfs::reset();
    mfs::set_process_id(pid);
    mfs::set_volume("", s.folder == where::other_volume ? 1 : 0, s.folder == where::other_volume ? links : s.vol);
    mfs::set_volume("in/", 0, s.vol);
    const std::string input = input_of(s);
    mfs::put_file(input, previous_text, 0640);
    if (s.here_refused) mfs::refuse_entries("");
    if (s.symlink_to) {
        mfs::put_file("other.txt", "another file\r\n");
        mfs::put_dir("folder");
        mfs::put_symlink(input + ".bak", s.symlink_to);
    } else if (s.older_linked) {
        mfs::put_link(input + ".bak", input);
    } else if (s.older) {
        mfs::put_file(input + ".bak", older_text, 0604);
    }
    for (int i = 0; i < s.taken_beside; ++i) {
        mfs::put_file(folder_of(s) + "TMP" + std::to_string(first_beside + i) + ".$$$", "", 0600);
    }
    for (int i = 1; i <= s.taken_here; ++i) mfs::put_file("TMP" + std::to_string(i) + ".$$$", "mine");
}

// What the backup name's own entry held before the run (a symbolic link: its target).
std::string older_of(const setup& s) {
    return s.symlink_to ? s.symlink_to : s.older_linked ? previous_text : s.older ? older_text : "";
}
bool has_older(const setup& s) { return s.older || s.older_linked || s.symlink_to; }

bool temp_name(const std::string& name, const setup& s) {
    std::string base = name;
    if (s.folder != where::here && base.compare(0, 3, "in/") == 0) base = base.substr(3);
    if (base.size() < 8 || base.compare(0, 3, "TMP") != 0 || base.compare(base.size() - 4, 4, ".$$$") != 0) {
        return false;
    }
    for (size_t i = 3; i < base.size() - 4; ++i) {
        if (base[i] < '0' || base[i] > '9') return false;
    }
    return true;
}

std::string shown(const std::map<std::string, mfs::view>& names) {
    std::string r;
    for (const auto& n : names) {
        r += " " + n.first + "(#" + std::to_string(n.second.id) + " " + sjis::shown(n.second.data.substr(0, 20)) + ")";
    }
    return r;
}

using name_map = std::map<std::string, mfs::view>;

// The input's entry before the run (the test's input names are these two).
const mfs::view& was_input(const name_map& before) {
    return before.count("in.log") ? before.at("in.log") : before.at("in/in.log");
}

// The names other than the input and its backup are no one's business:
// each is still there, the same file with the same bytes.
void expect_strangers_kept(const name_map& before, const name_map& now, const std::string& input) {
    for (const auto& n : before) {
        if (n.first == input || n.first == input + ".bak") continue;
        auto it = now.find(n.first);
        ASSERT_NE(it, now.end()) << n.first << " is gone";
        EXPECT_EQ(it->second.id, n.second.id) << n.first << " is another file";
        EXPECT_EQ(it->second.data, n.second.data) << n.first;
    }
}

// Names made by the run or now naming another file than before.
std::set<std::string> changed(const name_map& before, const name_map& now) {
    std::set<std::string> r;
    for (const auto& n : now) {
        auto it = before.find(n.first);
        if (it == before.end() || it->second.id != n.second.id) r.insert(n.first);
    }
    return r;
}

std::string left_shown(const replace_result& res) {
    std::string r;
    for (int i = 0; i < res.left_count; ++i) {
        r += res.left[i].kind == replace_left::not_removed ? " not removed " : " not put back ";
        r += res.left[i].name;
    }
    return r;
}

// A run that ended (not killed), against what the contract says it leaves.
void expect_ended(const setup& s, const name_map& before, const outcome& o) {
    const std::string input = input_of(s), backup = input + ".bak";
    const name_map now = mfs::names();
    SCOPED_TRACE(std::string(ending_name(o.how)) + "; left:" + left_shown(o.res) + "; names:" + shown(now));
    expect_strangers_kept(before, now, input);
    EXPECT_EQ(mfs::locks_held(), 0) << "the lock is still held";
    EXPECT_EQ(mfs::bad_handle_uses(), 0) << "a handle used once closed";
    EXPECT_EQ(mfs::unheld_changes(), 0) << "a name changed while an interrupt could come";
    EXPECT_EQ(mfs::unlocked_changes(), 0) << "a name changed outside the run's turn";
    // A rollback leaves the streams to the next begin.
    if (o.how != ending::rolled_back) {
        EXPECT_EQ(mfs::open_handles(), 0) << "a file is still open";
    }
    ASSERT_TRUE(now.count(input)) << "the input name is gone";
    const mfs::view& in = now.at(input);
    const mfs::view& was = before.at(input);

    // Every name left is there, and every name made or changed is left.
    std::set<std::string> reported;
    bool input_aside = false;  // the input's entry, swapped out, could not be swapped back
    for (int i = 0; i < o.res.left_count; ++i) {
        const replace_left& l = o.res.left[i];
        ASSERT_TRUE(now.count(l.name)) << l.name << " is reported left, and is not there";
        reported.insert(l.name);
        if (l.kind == replace_left::not_put_back) {
            EXPECT_NE(o.how, ending::complete) << "a complete run puts nothing back";
            reported.insert(l.to);
            if (std::string(l.to) == input) {
                EXPECT_EQ(now.at(l.name).id, was_input(before).id) << l.name << " is not the input's entry";
                input_aside = true;
                continue;
            }
            EXPECT_EQ(std::string(l.to), backup);
            EXPECT_EQ(now.at(l.name).data, older_of(s)) << l.name << " is no older backup";
        }
    }
    for (const std::string& n : changed(before, now)) {
        if (n == input || (n == backup && (o.how == ending::complete || input_aside))) continue;
        EXPECT_TRUE(reported.count(n)) << n << " is left and not reported";
    }
    for (const auto& n : before) {
        if (!now.count(n.first)) {
            EXPECT_TRUE(reported.count(n.first)) << n.first << " is gone";
        }
    }

    if (o.how == ending::complete) {
        EXPECT_EQ(o.res.failed, replace_step::none);
        EXPECT_EQ(sjis::difference(in.data, converted_text), "") << "the input";
        EXPECT_EQ(in.mode, was.mode) << "the input's mode";
        ASSERT_TRUE(now.count(backup)) << "no backup";
        EXPECT_EQ(sjis::difference(now.at(backup).data, previous_text), "") << "the backup";
        EXPECT_EQ(now.at(backup).mode, was.mode) << "the backup's mode";
        return;
    }
    // A rollback undoes what the caller's failure leaves.
    if (o.how != ending::rolled_back) {
        EXPECT_NE(o.res.failed, replace_step::none);
        EXPECT_NE(o.res.error, 0) << "no error code";
    }
    if (o.how == ending::begin_failed) {
        EXPECT_EQ(o.res.left_count, 0);
    }
    if (input_aside) {
        // Named where it is; the converted text under the input name, the
        // previous one as the backup.
        EXPECT_EQ(sjis::difference(in.data, converted_text), "") << "the input";
        ASSERT_TRUE(now.count(backup)) << "no backup";
        EXPECT_EQ(sjis::difference(now.at(backup).data, previous_text), "") << "the backup";
        return;
    }
    EXPECT_EQ(in.id, was.id) << "the input is another file";
    EXPECT_EQ(sjis::difference(in.data, previous_text), "") << "the input";
    EXPECT_EQ(in.mode, was.mode) << "the input's mode";
    if (!reported.count(backup)) {
        if (has_older(s)) {
            ASSERT_TRUE(now.count(backup)) << "the older backup is gone";
            EXPECT_EQ(now.at(backup).id, before.at(backup).id) << "the older backup is another file";
            EXPECT_EQ(sjis::difference(now.at(backup).data, older_of(s)), "") << "the older backup";
        } else {
            EXPECT_FALSE(now.count(backup)) << "a backup is made";
        }
    }
}

// A killed run: the input and backup names hold whole texts, and every name
// that the run made is a temporary one.
void expect_killed(const setup& s, const name_map& before, bool a_call_failed) {
    const std::string input = input_of(s), backup = input + ".bak";
    const name_map now = mfs::names();
    SCOPED_TRACE("killed; names:" + shown(now));
    expect_strangers_kept(before, now, input);
    for (const std::string& n : changed(before, now)) {
        if (n == input || n == backup) continue;
        EXPECT_TRUE(temp_name(n, s)) << n << " is no temporary name";
    }
    ASSERT_TRUE(now.count(input)) << "the input name is gone";
    const std::string& in = now.at(input).data;
    EXPECT_TRUE(in == previous_text || in == converted_text) << "the input holds neither text: " << sjis::shown(in);
    if (now.count(backup)) {
        const std::string& b = now.at(backup).data;
        if (in == converted_text) {
            EXPECT_EQ(sjis::difference(b, previous_text), "") << "the backup";
        } else {
            EXPECT_TRUE(b == previous_text || (has_older(s) && b == older_of(s)))
                << "the backup holds neither text: " << sjis::shown(b);
        }
    } else if (has_older(s)) {
        // Between d and e without links, the older backup is aside alone;
        // with links, only where its link failed.
        EXPECT_TRUE(!s.vol.links || a_call_failed) << "the older backup name is gone on a volume with links";
        bool aside = false;
        for (const auto& n : now) aside = aside || (temp_name(n.first, s) && n.second.data == older_of(s));
        EXPECT_TRUE(aside) << "the older backup is lost";
        EXPECT_EQ(sjis::difference(in, previous_text), "") << "the input";
    }
}

// Another run in the same process, on what the one before left: complete,
// with nothing left.
void expect_next_run_completes(const setup& s) {
    const std::string input = input_of(s), backup = input + ".bak";
    const name_map before = mfs::names();
    mfs::plan({});
    const outcome o = run(input_name(s));
    const name_map now = mfs::names();
    SCOPED_TRACE("the next run: " + std::string(ending_name(o.how)) + "; left:" + left_shown(o.res) +
                 "; names:" + shown(now));
    ASSERT_EQ(o.how, ending::complete);
    EXPECT_EQ(o.res.left_count, 0);
    EXPECT_EQ(mfs::open_handles(), 0);
    EXPECT_EQ(mfs::locks_held(), 0);
    EXPECT_EQ(mfs::bad_handle_uses(), 0) << "a handle used once closed";
    EXPECT_EQ(mfs::unheld_changes(), 0) << "a name changed while an interrupt could come";
    EXPECT_EQ(mfs::unlocked_changes(), 0) << "a name changed outside the run's turn";
    EXPECT_EQ(now.at(input).data, converted_text);
    EXPECT_EQ(now.at(backup).data, before.at(input).data);
    for (const std::string& n : changed(before, now)) {
        EXPECT_TRUE(n == input || n == backup) << n << " is left";
    }
}

class ReplaceEveryCall : public testing::TestWithParam<setup> {};

// Without a fault: complete, nothing left, and on a volume with links the
// backup is the previous text's own file.
TEST_P(ReplaceEveryCall, CompletesLeavingNothingElse) {
    const setup& s = GetParam();
    make_world(s);
    const name_map before = mfs::names();
    const outcome o = run(input_name(s));
    ASSERT_EQ(o.how, ending::complete) << ending_name(o.how) << " at step " << static_cast<int>(o.res.failed);
    expect_ended(s, before, o);
    const name_map now = mfs::names();
    for (const std::string& n : changed(before, now)) {
        EXPECT_TRUE(n == input_of(s) || n == input_of(s) + ".bak") << n << " is left: " << shown(now);
    }
    if (s.vol.links) {
        EXPECT_EQ(now.at(input_of(s) + ".bak").id, before.at(input_of(s)).id);
    }
    expect_next_run_completes(s);
}

// The calls of a run without faults, each "function names".
std::vector<std::string> calls_of(const setup& s) {
    make_world(s);
    mfs::plan({});
    (void)run(input_name(s));
    return mfs::calls();
}

std::string shown(const mfs::fault& f, const std::vector<std::string>& calls) {
    const std::string call = f.at <= static_cast<int>(calls.size()) ? calls[f.at - 1] : "?";
    const std::string error = std::strerror(f.error);
    return "call " + std::to_string(f.at) + " (" + call + ") " +
           (f.kind == mfs::fault_kind::fail           ? "fails with " + error
            : f.kind == mfs::fault_kind::fail_leaving ? "fails leaving its claim, with " + error
            : f.kind == mfs::fault_kind::kill_before  ? "kills before it is made"
                                                      : "kills once it is made");
}

// Runs with the faults (a kill only last), checks what the run left, then
// runs again. `calls` name the calls that the faults are at.
void run_with(const setup& s, const std::vector<mfs::fault>& faults, const std::vector<std::string>& calls) {
    std::string what;
    for (const mfs::fault& f : faults) what += (what.empty() ? "" : ", then ") + shown(f, calls);
    SCOPED_TRACE(what);
    make_world(s);
    const name_map before = mfs::names();
    mfs::plan(faults);
    const outcome o = run(input_name(s));
    EXPECT_TRUE(mfs::faults_reached()) << "a call of the faults is never made";
    if (faults.back().kind != mfs::fault_kind::kill_before && faults.back().kind != mfs::fault_kind::kill_after) {
        EXPECT_NE(o.how, ending::killed);
        expect_ended(s, before, o);
    } else {
        EXPECT_EQ(o.how, ending::killed);
        expect_killed(s, before, faults.size() > 1);
        bury();
    }
    expect_next_run_completes(s);
}

// Each way that each call of a run can fail; where a rename cannot refuse
// to replace (FAT), also with its claim left behind.
std::vector<mfs::fault> failures_of(const setup& s, const std::vector<std::string>& calls, size_t from) {
    std::vector<mfs::fault> r;
    for (size_t k = from; k < calls.size(); ++k) {
        for (int error : mfs::errors_of(function_of(calls[k])))
            r.push_back({mfs::fault_kind::fail, static_cast<int>(k + 1), error, {}});
        if (!s.vol.refusing_rename && function_of(calls[k]) == "os_rename_new") {
            r.push_back({mfs::fault_kind::fail_leaving, static_cast<int>(k + 1), EIO, {}});
        }
    }
    return r;
}

std::vector<mfs::fault> kills_of(const std::vector<std::string>& calls, size_t from) {
    std::vector<mfs::fault> r;
    for (size_t k = from; k < calls.size(); ++k) {
        for (mfs::fault_kind kind : {mfs::fault_kind::kill_before, mfs::fault_kind::kill_after}) {
            r.push_back({kind, static_cast<int>(k + 1), 0, {}});
        }
    }
    return r;
}

TEST_P(ReplaceEveryCall, EachCallFailingKeepsTheContract) {
    const setup& s = GetParam();
    const std::vector<std::string> calls = calls_of(s);
    ASSERT_GT(calls.size(), 10u);
    for (const mfs::fault& f : failures_of(s, calls, 0)) {
        run_with(s, {f}, calls);
        if (HasFailure()) break;
    }
}

TEST_P(ReplaceEveryCall, KilledAtEachCallLosesNoText) {
    const setup& s = GetParam();
    const std::vector<std::string> calls = calls_of(s);
    for (const mfs::fault& f : kills_of(calls, 0)) {
        run_with(s, {f}, calls);
        if (HasFailure()) break;
    }
}

// After a failure, every call that follows it, of the undo above all,
// failing or killed in turn.
TEST_P(ReplaceEveryCall, EachCallAfterAFailureFailingOrKilled) {
    const setup& s = GetParam();
    const std::vector<std::string> calls = calls_of(s);
    for (const mfs::fault& first : failures_of(s, calls, 0)) {
        make_world(s);
        mfs::plan({first});
        (void)run(input_name(s));
        const std::vector<std::string> after = mfs::calls();
        for (const mfs::fault& then : failures_of(s, after, first.at)) run_with(s, {first, then}, after);
        for (const mfs::fault& then : kills_of(after, first.at)) run_with(s, {first, then}, after);
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, ReplaceEveryCall,
    testing::Values(setup{"WithLinks", links}, setup{"WithLinksNoOlderBackup", links}.no_older_backup(),
                    setup{"WithoutLinks", no_links}, setup{"WithoutLinksNoOlderBackup", no_links}.no_older_backup(),
                    setup{"Fat", fat}, setup{"FatNoOlderBackup", fat}.no_older_backup(),
                    setup{"WithLinksInAnotherFolder", links}.input_in(where::other_folder),
                    setup{"FatInAnotherFolder", fat}.input_in(where::other_folder),
                    setup{"WithLinksFromAnotherVolume", links}.input_in(where::other_volume),
                    setup{"WithoutLinksFromAnotherVolume", no_links}.input_in(where::other_volume),
                    setup{"FatFromAnotherVolume", fat}.input_in(where::other_volume),
                    setup{"FatFromAnotherVolumeNoOlderBackup", fat}.input_in(where::other_volume).no_older_backup(),
                    setup{"OlderBackupLinkedToTheInput", links}.older_backup_linked_to_the_input(),
                    setup{"OlderBackupLinkedToTheInputInAnotherFolder", links}
                        .older_backup_linked_to_the_input()
                        .input_in(where::other_folder),
                    setup{"NamesTakenBesideTheInput", links}.names_taken_beside_the_input(3),
                    setup{"NamesTakenBesideTheInputFromAnotherVolume", links}
                        .input_in(where::other_volume)
                        .names_taken_beside_the_input(3),
                    setup{"FatNamesTakenBesideTheInputFromAnotherVolume", fat}
                        .input_in(where::other_volume)
                        .names_taken_beside_the_input(3),
                    setup{"NamesTakenInTheWorkingFolder", links}
                        .input_in(where::other_folder)
                        .names_taken_in_the_working_folder(2),
                    setup{"OlderBackupASymbolicLink", links}.older_backup_a_symbolic_link_to("other.txt"),
                    setup{"FatOlderBackupASymbolicLink", fat}.older_backup_a_symbolic_link_to("other.txt"),
                    setup{"OlderBackupASymbolicLinkToTheInput", links}.older_backup_a_symbolic_link_to("in.log"),
                    setup{"WithoutLinksOlderBackupASymbolicLinkToTheInput", no_links}
                        .older_backup_a_symbolic_link_to("in.log"),
                    setup{"OlderBackupADanglingSymbolicLink", links}.older_backup_a_symbolic_link_to("gone.txt"),
                    setup{"OlderBackupASymbolicLinkToAFolder", links}.older_backup_a_symbolic_link_to("folder"),
                    setup{"WorkingFolderRefusingNewFiles", links}
                        .input_in(where::other_folder)
                        .working_folder_refusing_new_files(),
                    setup{"FatWorkingFolderRefusingNewFiles", fat}
                        .input_in(where::other_folder)
                        .working_folder_refusing_new_files()),
    [](const testing::TestParamInfo<setup>& info) { return std::string(info.param.what); });

// ---- What each failure is called ----------------------------------------------

struct named_failure {
    const char* what;
    setup where;
    const char* call;  // the function and its names, as calls() has them
    replace_step step;
    const char* name;
    const char* to;
};

void PrintTo(const named_failure& f, std::ostream* os) { *os << f.what; }

class ReplaceFailureNamed : public testing::TestWithParam<named_failure> {};

// The step, the names and the system's error that the message is made of.
TEST_P(ReplaceFailureNamed, AsTheContractSays) {
    const named_failure& f = GetParam();
    const std::vector<std::string> calls = calls_of(f.where);
    size_t k = 0;
    while (k < calls.size() && calls[k] != f.call) ++k;
    ASSERT_LT(k, calls.size()) << f.call << " is never made: " << testing::PrintToString(calls);
    make_world(f.where);
    const name_map before = mfs::names();
    mfs::plan({{mfs::fault_kind::fail, static_cast<int>(k + 1), EIO, {}}});
    const outcome o = run(input_name(f.where));
    EXPECT_EQ(o.res.failed, f.step);
    EXPECT_STREQ(o.res.name, f.name);
    EXPECT_STREQ(o.res.to, f.to);
    EXPECT_EQ(o.res.error, EIO);
    expect_ended(f.where, before, o);
}

const setup plain{"", links};
const setup across = setup{"", links}.input_in(where::other_volume);

INSTANTIATE_TEST_SUITE_P(
    Steps, ReplaceFailureNamed,
    testing::Values(
        named_failure{"OpenInput", plain, "os_open_locked in.log", replace_step::open_input, "in.log", nullptr},
        named_failure{"CreateTemp", plain, "os_create_new TMP1.$$$", replace_step::create_temp, "TMP1.$$$", nullptr},
        named_failure{"WriteTemp", plain, "os_sync TMP1.$$$", replace_step::write_temp, "TMP1.$$$", nullptr},
        named_failure{"Place", plain, "os_rename_new TMP1.$$$ TMP9.$$$", replace_step::place, "in.log", "in.log.bak"},
        named_failure{"Copy", across, "os_create_new in/TMP10.$$$", replace_step::copy, "TMP1.$$$", "in/in.log"},
        named_failure{"MakeBackup", plain, "os_rename_over TMP10.$$$ in.log.bak", replace_step::make_backup, "in.log",
                      "in.log.bak"},
        named_failure{"ReplaceInput", plain, "os_exchange TMP9.$$$ in.log", replace_step::replace_input, "TMP1.$$$",
                      "in.log"},
        named_failure{"ReplaceInputWithoutTheSwap", {"", fat}, "os_put_in_place TMP9.$$$ in.log",
                      replace_step::replace_input, "TMP1.$$$", "in.log"}),
    [](const testing::TestParamInfo<named_failure>& info) { return std::string(info.param.what); });

// ---- What is no regular file, or has no name to spare ---------------------------

TEST(ReplaceBegin, RefusesWhatItCannotReplace) {
    struct {
        const char* what;
        void (*make)();
        replace_step step;
    } cases[] = {
        {"a missing input", [] {}, replace_step::open_input},
        {"a folder", [] { mfs::put_dir("in.log"); }, replace_step::open_input},
        {"a device", [] { mfs::put_device("in.log"); }, replace_step::not_regular},
        {"every temporary name taken",
         [] {
             mfs::put_file("in.log", previous_text);
             for (int i = 1; i <= 65535; ++i) mfs::put_file("TMP" + std::to_string(i) + ".$$$", "");
         },
         replace_step::no_temp_name},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mfs::reset();
        c.make();
        const name_map before = mfs::names();
        const outcome o = run("in.log");
        EXPECT_EQ(o.how, ending::begin_failed);
        EXPECT_EQ(o.res.failed, c.step);
        EXPECT_EQ(o.res.left_count, 0);
        EXPECT_TRUE(changed(before, mfs::names()).empty());
        EXPECT_EQ(mfs::names().size(), before.size());
        EXPECT_EQ(mfs::open_handles() + mfs::locks_held(), 0);
    }
}

// A folder under the backup name is no older backup to move: the run fails
// at step d and leaves it and the input as they were.
TEST(ReplaceCommit, LeavesAFolderUnderTheBackupName) {
    for (const mfs::volume& v : {links, no_links, fat}) {
        mfs::reset();
        mfs::set_volume("", 0, v);
        mfs::put_file("in.log", previous_text);
        mfs::put_dir("in.log.bak");
        const name_map before = mfs::names();
        const outcome o = run("in.log");
        ASSERT_EQ(o.how, ending::commit_failed);
        EXPECT_EQ(o.res.failed, replace_step::keep_older);
        EXPECT_STREQ(o.res.name, "in.log");
        EXPECT_STREQ(o.res.to, "in.log.bak");
        const name_map now = mfs::names();
        EXPECT_EQ(now.size(), before.size()) << shown(now);
        EXPECT_EQ(now.at("in.log.bak").kind, mfs::node_kind::dir);
        EXPECT_EQ(now.at("in.log").data, previous_text);
    }
}

// ---- Another process at work, a folder that takes nothing ---------------------

// The number (from 1) of the n-th call of a run without faults that starts
// with `prefix`, or 0.
int nth_call(const setup& s, const std::string& prefix, int n = 1) {
    const std::vector<std::string> calls = calls_of(s);
    for (size_t k = 0; k < calls.size(); ++k) {
        if (calls[k].compare(0, prefix.size(), prefix) == 0 && --n == 0) return static_cast<int>(k + 1);
    }
    return 0;
}

// Someone else's newer file put under the input name (or the name removed)
// just before the look before step d, or just before the act of step f
// (the swap; where the volume has none, the look before the rename): the
// run fails with input_changed, and nothing but what the other process did
// is changed.
TEST(ReplaceCommit, NeverReplacesAnotherFileUnderTheInputName) {
    const std::string newer = "a newer text\r\n";
    struct {
        const char* what;
        void (*act)();
    } meddles[] = {
        {"a newer file renamed over it", [] { mfs::put_file("in.log", "a newer text\r\n"); }},
        {"the name removed", [] { mfs::remove_name("in.log"); }},
    };
    for (const mfs::volume& v : {links, no_links, fat}) {
        for (bool older : {true, false}) {
            const struct {
                const char* call;
                int nth;
                const char* what;
            } points[] = {{"os_names_file in.log", 1, " before step d"},
                          {"os_exchange", 1, " before step f"},
                          {"os_names_file in.log", 2, " before step f's rename"}};
            for (const auto& p : points) {
                for (const auto& m : meddles) {
                    setup s{"", v};
                    if (!older) s.no_older_backup();
                    SCOPED_TRACE(std::string(m.what) + p.what +
                                 (v.links ? "" : v.refusing_rename ? ", without links" : ", FAT") +
                                 (older ? "" : ", no older backup"));
                    const int at = nth_call(s, p.call, p.nth);
                    // The look before the rename is only where there is no swap.
                    if (p.nth == 2 && v.exchange) {
                        EXPECT_EQ(at, 0) << "a look before the swap";
                        continue;
                    }
                    ASSERT_NE(at, 0) << "no " << p.call;
                    make_world(s);
                    const name_map before = mfs::names();
                    mfs::plan({{mfs::fault_kind::meddle, at, 0, m.act}});
                    const outcome o = run("in.log");
                    ASSERT_TRUE(mfs::faults_reached());
                    ASSERT_EQ(o.how, ending::commit_failed) << ending_name(o.how);
                    EXPECT_EQ(o.res.failed, replace_step::input_changed);
                    EXPECT_STREQ(o.res.name, "in.log");
                    EXPECT_STREQ(o.res.to, "in.log.bak");
                    EXPECT_EQ(o.res.left_count, 0) << left_shown(o.res);
                    // What the other process left, and the rest as it was.
                    name_map now = mfs::names();
                    if (m.act == meddles[0].act) {
                        ASSERT_TRUE(now.count("in.log"));
                        EXPECT_EQ(now.at("in.log").data, newer);
                    } else {
                        EXPECT_FALSE(now.count("in.log"));
                    }
                    now.erase("in.log");
                    name_map rest = before;
                    rest.erase("in.log");
                    EXPECT_EQ(shown(now), shown(rest));
                    EXPECT_EQ(mfs::open_handles() + mfs::locks_held(), 0);
                    EXPECT_EQ(mfs::bad_handle_uses(), 0);
                }
            }
        }
    }
}

// The working folder takes no new file: the temporary file is made beside
// the input, private as ever, and nothing is left in either folder; where
// the input's folder refuses it too, the begin fails naming the working
// folder's name and error, and makes nothing.
TEST(ReplaceBegin, MakesTheTemporaryFileBesideTheInputWhereTheWorkingFolderRefuses) {
    const setup s = setup{"", links}.input_in(where::other_folder).working_folder_refusing_new_files();
    make_world(s);
    const name_map before = mfs::names();
    replace_streams streams{};
    replace_result res;
    ASSERT_TRUE(replace_begin("in/in.log", &streams, &res)) << static_cast<int>(res.failed);
    EXPECT_STREQ(streams.temp_name, "in/TMP9.$$$");
    ASSERT_TRUE(mfs::names().count("in/TMP9.$$$"));
    EXPECT_EQ(mfs::names().at("in/TMP9.$$$").mode, 0600);
    ASSERT_TRUE(convert(streams));
    ASSERT_TRUE(replace_commit(&res)) << static_cast<int>(res.failed);
    EXPECT_EQ(res.left_count, 0) << left_shown(res);
    const name_map now = mfs::names();
    EXPECT_EQ(now.at("in/in.log").data, converted_text);
    EXPECT_EQ(now.at("in/in.log.bak").data, previous_text);
    for (const std::string& n : changed(before, now)) {
        EXPECT_TRUE(n == "in/in.log" || n == "in/in.log.bak") << n << " is left";
    }
    EXPECT_EQ(now.size(), before.size()) << shown(now);

    struct {
        const char* what;
        const char* input;
        const char* refused;  // besides the working folder
    } refusals[] = {{"the input's folder refuses too", "in/in.log", "in/"},
                    {"the input in the working folder", "in.log", ""}};
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        mfs::reset();
        mfs::put_dir("in");
        mfs::put_file(c.input, previous_text);
        mfs::refuse_entries("");
        mfs::refuse_entries(c.refused);
        const name_map was = mfs::names();
        const outcome o = run(c.input);
        ASSERT_EQ(o.how, ending::begin_failed);
        EXPECT_EQ(o.res.failed, replace_step::create_temp);
        EXPECT_STREQ(o.res.name, "TMP1.$$$");
        EXPECT_EQ(o.res.error, EACCES);
        EXPECT_EQ(o.res.left_count, 0);
        EXPECT_EQ(shown(mfs::names()), shown(was));
        EXPECT_EQ(mfs::open_handles() + mfs::locks_held(), 0);
    }
}

// A failed call that made a name and could not remove it again: the copy
// of step b from another volume or of step c without links, its removal
// failing, and the claim of a rename on FAT (steps b and d). The name is
// reported right after the step's failure, with the step's error.
TEST(ReplaceCommit, ReportsTheNameAFailedCallLeaves) {
    struct {
        const char* what;
        setup where;
        const char* call;  // the call that fails, by its first words
        bool leaving;      // it leaves its claim itself; else the next os_remove fails
        replace_step step;
    } cases[] = {
        {"the copy from another volume", across, "os_write in/TMP", false, replace_step::copy},
        {"the copy of the previous text", {"", no_links}, "os_write TMP", false, replace_step::keep_previous},
        {"the claim beside the input", {"", fat}, "os_rename_new TMP1.$$$ ", true, replace_step::place},
        {"the claim for the older backup", {"", fat}, "os_rename_new in.log.bak ", true, replace_step::keep_older},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> calls = calls_of(c.where);
        const int at = nth_call(c.where, c.call);
        ASSERT_NE(at, 0) << c.call << " is never made: " << testing::PrintToString(calls);
        const std::string& call = calls[at - 1];
        // The name made: the write's file, or the rename's new name.
        const std::string made = call.substr(call.rfind(' ') + 1);
        const mfs::fault_kind kind = c.leaving ? mfs::fault_kind::fail_leaving : mfs::fault_kind::fail;
        std::vector<mfs::fault> faults{{kind, at, EIO, {}}};
        if (!c.leaving) {
            // The same calls up to the failure, then the copy's clean-up.
            make_world(c.where);
            mfs::plan(faults);
            (void)run(input_name(c.where));
            const std::vector<std::string>& failed_run = mfs::calls();
            size_t k = static_cast<size_t>(at);
            while (k < failed_run.size() && failed_run[k] != "os_remove " + made) ++k;
            ASSERT_LT(k, failed_run.size()) << "the copy is never removed";
            faults.push_back({mfs::fault_kind::fail, static_cast<int>(k + 1), EPERM, {}});
        }
        make_world(c.where);
        const name_map before = mfs::names();
        mfs::plan(faults);
        const outcome o = run(input_name(c.where));
        ASSERT_TRUE(mfs::faults_reached());
        ASSERT_EQ(o.how, ending::commit_failed);
        EXPECT_EQ(o.res.failed, c.step);
        EXPECT_EQ(o.res.error, EIO);
        ASSERT_EQ(o.res.left_count, 1) << left_shown(o.res);
        EXPECT_EQ(o.res.left[0].kind, replace_left::not_removed);
        EXPECT_EQ(std::string(o.res.left[0].name), made);
        EXPECT_EQ(o.res.left[0].error, EIO) << "the error is the step's";
        EXPECT_TRUE(mfs::names().count(made));
        expect_ended(c.where, before, o);
    }
}

}  // namespace

namespace {

// Step f refused, and the undo's rename of the older backup back over the
// backup name refused too (on Windows the backup name is then a name of an
// input that another program holds open): the backup name's file is moved
// aside, and the older backup goes back under its own name, leaving
// nothing. Where that rename back fails as well, the backup name gets its
// file again and the older backup is named where it is.
TEST(ReplaceCommit, PutsTheOlderBackupBackWhereItsNameCannotBeReplaced) {
    for (const bool back_fails : {false, true}) {
        for (const mfs::volume& v : {links, no_links, fat}) {
            const setup s{"", v};
            SCOPED_TRACE(std::string(v.links ? "with links" : v.refusing_rename ? "without links" : "FAT") +
                         (back_fails ? ", the rename back failing" : ""));
            const int act = nth_call(s, v.exchange ? "os_exchange" : "os_put_in_place");
            ASSERT_NE(act, 0);
            // The same calls up to the failure, then the undo's renames.
            make_world(s);
            mfs::plan({{mfs::fault_kind::fail, act, EIO, {}}});
            (void)run("in.log");
            const std::vector<std::string> failed_run = mfs::calls();
            size_t k = static_cast<size_t>(act);
            while (k < failed_run.size() && failed_run[k].rfind("os_rename_over ", 0) != 0) ++k;
            ASSERT_LT(k, failed_run.size()) << "the older backup is never renamed back: "
                                            << testing::PrintToString(failed_run);
            std::vector<mfs::fault> faults{{mfs::fault_kind::fail, act, EIO, {}},
                                           {mfs::fault_kind::fail, static_cast<int>(k + 1), EACCES, {}}};
            if (back_fails) {
                make_world(s);
                mfs::plan(faults);
                (void)run("in.log");
                const std::vector<std::string> undo = mfs::calls();
                // The older backup's own rename to the backup name, after the backup's file moved aside.
                size_t j = k + 1;
                while (j < undo.size() && undo[j].rfind("os_rename_new TMP", 0) != 0) ++j;
                while (j < undo.size() && undo[j].find(" in.log.bak") == std::string::npos) ++j;
                ASSERT_LT(j, undo.size()) << testing::PrintToString(undo);
                faults.push_back({mfs::fault_kind::fail, static_cast<int>(j + 1), EIO, {}});
            }
            make_world(s);
            const name_map before = mfs::names();
            mfs::plan(faults);
            const outcome o = run("in.log");
            ASSERT_TRUE(mfs::faults_reached());
            ASSERT_EQ(o.how, ending::commit_failed);
            EXPECT_EQ(o.res.failed, replace_step::replace_input);
            if (back_fails) {
                ASSERT_EQ(o.res.left_count, 1) << left_shown(o.res);
                EXPECT_EQ(o.res.left[0].kind, replace_left::not_put_back);
                EXPECT_EQ(mfs::names().at("in.log.bak").data, previous_text) << "the backup name's file";
            } else {
                EXPECT_EQ(o.res.left_count, 0) << left_shown(o.res);
                EXPECT_EQ(shown(mfs::names()), shown(before));
            }
            expect_ended(s, before, o);
        }
    }
}

}  // namespace
