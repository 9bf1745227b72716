// platform/platform.h over memory, for the in-process tests of the
// replacement: names that lead to files with contents, modes and an
// identity of their own (so hard links), folders and devices, volumes with
// or without links and renames that refuse to replace, the locks and
// handles held, and a fault plan that makes calls fail or ends the
// "process" at one. One process only: a lock is never waited for, and
// each lock is a handle that locks_held counts.
// Each call answers as the POSIX platform files do for what their system
// calls would have answered; file_copy_new, file_copy_held and os_dir_len
// are the platform's own (copy.cpp, names.cpp).
#pragma once

#include "platform/platform.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace memory_fs {

struct volume {
    bool links = true;            // hard links (FAT and many shares: none)
    bool refusing_rename = true;  // a rename that never replaces (FAT: none)
    bool exchange = true;         // a swap of two entries in one step (FAT through FUSE, Windows: none)
};

enum class node_kind { file, dir, device, symlink };

// What a name leads to.
struct view {
    int id;  // the file's identity, shared by all its names
    node_kind kind;
    std::string data;  // a symbolic link: its target
    int mode;
};

// Thrown by the call at which the plan ends the process: nothing after it
// runs, and the files stay as a killed process leaves them.
struct killed {};

enum class fault_kind {
    none,
    fail,         // the call fails with `error` and does nothing
    kill_before,  // the process ends at the call, before it is made
    kill_after,   // the call is made, then the process ends before it returns
    // Fails as `fail` does, once it made what its own clean-up then cannot
    // remove: os_rename_new's claim where a rename does not refuse (FAT).
    // Elsewhere the same as `fail`.
    fail_leaving,
    meddle,  // another process's `act` runs just before the call, which is then made
};
struct fault {
    fault_kind kind = fault_kind::none;
    int at = 0;  // the call's number, from 1
    int error = 0;
    std::function<void()> act;  // meddle
};

// A new world: no names, every volume as `volume{}`, no fault, the call
// count at 0. Handles are never numbered alike twice in a process.
void reset();
// Names whose folder (os_dir_len) is `folder` are on volume `number`; the
// others are on volume 0.
void set_volume(const std::string& folder, int number, const volume& v);
void set_volume_kind(int number, const volume& v);
void put_file(const std::string& name, const std::string& data, int mode = 0644);
void put_dir(const std::string& name);
void put_device(const std::string& name);
// Another name of the file under `existing`.
void put_link(const std::string& name, const std::string& existing);
// A symbolic link to `target`, a name as this world spells it.
void put_symlink(const std::string& name, const std::string& target);
// The folder takes no new entry and gives none up (no permission to write
// it): creating, linking, renaming into or out of it and removing fail
// with EACCES.
void refuse_entries(const std::string& folder);
// The name goes; its file stays while another name or a handle holds it.
void remove_name(const std::string& name);
void set_process_id(unsigned long id);

// The faults of the run to come, each at a call of its own.
void plan(const std::vector<fault>& faults);
// Whether every planned fault's call came.
bool faults_reached();
// Whether the plan failed that call (counted from 1) of this run.
bool failed(int call);
// The calls so far, each "function name [name]", in order.
const std::vector<std::string>& calls();
// The errors that a failure of the call named so (calls()'s first word)
// may give, each making one way of failing: empty for a call that cannot
// fail (os_unlock).
std::vector<int> errors_of(const std::string& call);

// Every name now, in order.
std::map<std::string, view> names();
int open_handles();
int locks_held();
// Calls on a handle of this world once it was closed (a close twice).
int bad_handle_uses();
// os_hold_interrupts' depth, and the names made, moved or removed while it
// was 0: where an interrupt would have found the list a step behind.
extern int g_interrupts_held;
int unheld_changes();
// The names made, moved or removed while no folder's lock was held: where
// another run could have taken a turn in between.
int unlocked_changes();

// The process has died: its handles and locks are gone. Until revive(),
// every call does nothing, fails and is not counted, so that what the dead
// run's state in this process still holds can be dropped.
void die();
void revive();

}  // namespace memory_fs
