// How the replacement is made. The contract is replace/replace.h; this is
// the mechanics beside the code.
//
// replace_begin, before anything is made: the folder's lock (the rule of
// turns), then the input opened and its own lock (runs on one file through
// names in other folders), then the temporary file TMP<n>.$$$ in the
// current directory: a new file that only its owner may read and write,
// never an existing entry and never through a link. Where the current
// directory takes no new file (EACCES, EPERM, EROFS; ERROR_ACCESS_DENIED,
// ERROR_WRITE_PROTECT), it is made so beside the input instead.
//
// replace_commit, each step complete before the next:
//   a. The temporary file is written out, given the input's owner and
//      group where permitted, on Linux its extended attributes and access
//      ACL (or none, where the input has none), and then its permission
//      bits (without set-user-ID or set-group-ID when the owner or group
//      could not be given; what the file system cannot hold is no failure;
//      on Windows the input's DACL, under Wine none: os_copy_owner_mode),
//      synced and closed.
//   b. The converted file gets a name of its own beside the input,
//      TMP<m>.$$$: moved there, or from another volume copied whole, given
//      the input's guards again, synced.
//   c. The previous text gets a second name beside the input, TMP<p>.$$$,
//      of the file that the run holds and read: on Linux a hard link of the
//      open file (through /proc/self/fd), elsewhere a link of the name,
//      which the look before d covers; or where the volume gives no link, a
//      whole copy read from the open file. An input that another program
//      holds open (Windows) is refused first (os_may_move, os_may_replace).
//      The input is closed.
//   Before d: the input name must still designate the file read.
//   d. The older backup, if any, is kept aside as TMP<k>.$$$: by a link of
//      its own, or where that fails, moved there. A symbolic link there is
//      linked or moved itself, never followed; a folder is no backup.
//   e. The previous text's second name is renamed over the backup name in
//      one step. Where the backup name already is a name of the previous
//      text (a hard link of the input), it stays, and the second name goes
//      in g. Wine shows no symbolic link, so there a link to the input
//      looks so too: after f it names the converted file, and the second
//      name is renamed over it then.
//   f. The converted file takes the input's name. On Linux the two entries
//      swap in one step (RENAME_EXCHANGE), and what came out under TMP<m>
//      is looked at: the file read, it goes in g; anything else (a newer
//      file renamed over the input after the look) is swapped back, and
//      the run fails with input_changed. Without the swap, the name is
//      looked at once more and the converted file renamed over it; on
//      Windows the input's attributes are then set on it and the backup.
//   g. What only served the replacement goes: the input's old entry, the
//      older backup aside, the temporary file copied from another volume.
//
// The undo. The names made and the steps that undo them are one list of
// fixed size, which a failed commit, replace_rollback and step g empty,
// newest first. An entry is written whole, its name in a buffer of the
// room's, before the list's count takes it in, and each later change is
// one store of a sig_atomic_t, so that the undo may run in a signal
// handler: it allocates nothing and makes only the file calls of
// platform/, which are async-signal-safe on POSIX. Between a call that
// makes or moves a name and the store that records it the list is a step
// behind, and an undo takes an entry out before it is undone; so
// interrupts are held off (os_hold_interrupts) from the creation of the
// temporary file until its entry, across steps b to g and across every
// undo, but never across a wait for a lock. On Windows the console
// handler runs on a thread of its own and takes the same hold, for good.
// An older backup that cannot be renamed back over the backup name (on
// Windows a name of a file that another program holds open cannot be
// replaced) is put back by moving that name aside first.
//
// A run killed at any moment (SIGKILL) may leave TMP<n>.$$$ files in the
// current directory and in the input's folder, and nothing else.
#include "replace/replace.h"

#include "platform/platform.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// "TMP65535.$$$" and its zero byte: the longest temporary name.
const size_t temp_name_size = sizeof "TMP65535.$$$";
// A name beside the input: the input's folder and a temporary name.
const size_t beside_size = os_path_max + temp_name_size;
const size_t backup_size = os_path_max + sizeof ".bak";

// Every name and every fact of the one replacement under way. The names
// are written before the list takes them in, and stay until the next begin.
struct replacement {
    const char* input;  // as the user named it
    text_in in;
    bool input_open;    // until step c has made the previous text's second name of it
    os_file_id held;    // the input's identity, which its name must keep until step f
    text_out out;
    os_handle folder_lock;         // the rule of turns
    os_handle lock;                // the input's own
    os_file_id converted;          // the converted file beside the input, from step b on
    char temp[beside_size];        // TMP<n>.$$$ in the current directory, or beside the input
    char refused[temp_name_size];  // the name that the current directory refused
    char backup[backup_size];      // the input name and ".bak"
    char side[beside_size];        // the converted text beside the input
    char previous[beside_size];    // the previous text's second name
    char older[beside_size];       // the older backup, kept aside
    char spare[beside_size];       // what the undo moves off the backup name
};
replacement r;

// ---- The list of what the replacement made --------------------------------
// What undoes each entry, newest first, while the replacement is under way.
enum undo_kind : sig_atomic_t {
    undo_spent,           // nothing left to undo
    undo_remove,          // a name the run made
    undo_put_back_older,  // the older backup is kept aside under r.older
    undo_drop_backup,     // the backup name holds the previous text, and held nothing before
};
struct undo_entry {
    volatile sig_atomic_t kind;
    // Step g removes it too: the older backup aside, the temporary file copied.
    volatile sig_atomic_t also_when_complete;
    const char* volatile name;  // one of r's buffers
};
// The temporary file, the converted text beside the input, the previous
// text's second name, the older backup aside.
const int max_undo = 4;
struct undo_list {
    undo_entry entries[max_undo];
    volatile sig_atomic_t count;
    // Step f is done: what is left goes only when also_when_complete.
    volatile sig_atomic_t complete;
    // From the folder's lock to the replacement's end.
    volatile sig_atomic_t active;
};
undo_list g_list;
// The converted file's entry, which names what came out of the swap of step f.
int g_side_at = -1;
// Step e found the backup name already a name of the previous text.
bool g_backup_shared = false;
// The streams of the last begin are open: the conversion did not end in a commit.
bool g_streams_open = false;

// Takes an entry in once it is written whole; its place in the list, or -1
// when the list is full, which the steps never make it.
int publish(undo_kind kind, const char* name) {
    const int at = g_list.count;
    if (at >= max_undo) return -1;
    undo_entry& e = g_list.entries[at];
    e.kind = kind;
    e.also_when_complete = 0;
    e.name = name;
    std::atomic_signal_fence(std::memory_order_release);
    g_list.count = at + 1;
    return at;
}

bool listed(undo_kind kind) {
    for (int i = 0; i < g_list.count; ++i) {
        if (g_list.entries[i].kind == kind) return true;
    }
    return false;
}

// ---- Results -------------------------------------------------------------

void clear(replace_result* res) {
    res->failed = replace_step::none;
    res->name = nullptr;
    res->to = nullptr;
    res->error = 0;
    res->left_count = 0;
}

// Records the failure; the system's code is read before any other call.
bool fail(replace_result* res, replace_step step, const char* name, const char* to = nullptr) {
    res->error = os_last_error();
    res->failed = step;
    res->name = name;
    res->to = to;
    return false;
}

void left(replace_result* res, replace_left::kind_t kind, const char* name, const char* to = nullptr) {
    const int error = os_last_error();
    if (res->left_count < replace_max_left) res->left[res->left_count++] = {kind, name, to, error};
}

// Removes a name the run made; one that stays is recorded. The input stays
// as it was where the name is another of its own.
void remove_made(replace_result* res, const char* name) {
    if (!os_remove(name, r.input)) left(res, replace_left::not_removed, name);
}

bool next_name(char* buf, size_t size, const char* dir, size_t dir_len, unsigned* tries);

// Puts the older backup back under the backup name. Where the name cannot
// be replaced (on Windows a file that another program holds open), what
// it holds is moved aside first, then removed.
void put_back_older(replace_result* res) {
    // Kept by a link, it is still under its name too.
    if (os_same_entry(r.older, r.backup)) {
        // The backup name keeps the attributes the name aside shares.
        if (!os_remove(r.older, r.backup)) left(res, replace_left::not_removed, r.older);
        return;
    }
    if (os_rename_over(r.older, r.backup, r.input)) return;
    const int error = os_last_error();
    size_t dir = os_dir_len(r.input);
    unsigned tries = 0;
    move_status st = move_status::name_taken;
    while (st == move_status::name_taken && next_name(r.spare, beside_size, r.input, dir, &tries))
        st = os_rename_new(r.backup, r.spare);
    if ((st != move_status::done && st != move_status::absent) || os_rename_new(r.older, r.backup) != move_status::done) {
        // Whatever the backup name holds now, the older backup is named where it is.
        const bool spare_left = st == move_status::done && os_rename_new(r.spare, r.backup) != move_status::done;
        os_set_last_error(error);
        left(res, replace_left::not_put_back, r.older, r.backup);
        // A claim of the name aside that its move could not remove (FAT) is named too.
        if (spare_left || st == move_status::left) remove_made(res, r.spare);
        return;
    }
    if (st == move_status::done) remove_made(res, r.spare);
}

// Empties the list, newest first: undoing each entry, or once step f is
// done, removing only what served the replacement.
void undo_all(replace_result* res) {
    while (g_list.count > 0) {
        const int at = g_list.count - 1;
        g_list.count = at;
        const undo_entry& u = g_list.entries[at];
        if (g_list.complete) {
            if (u.also_when_complete) remove_made(res, u.name);
            continue;
        }
        switch (u.kind) {
        case undo_remove:
            remove_made(res, u.name);
            break;
        case undo_put_back_older:
            put_back_older(res);
            break;
        case undo_drop_backup:
            remove_made(res, r.backup);
            break;
        default:
            break;
        }
    }
    g_list.complete = 0;
}

void end(replace_result* res) {
    // An interrupt must not take an entry out of the list and leave its undo half done.
    os_hold_interrupts();
    if (g_list.active) {
        undo_all(res);
        g_list.active = 0;
        os_unlock(r.lock);
        r.lock = no_handle;
        os_unlock(r.folder_lock);
        r.folder_lock = no_handle;
    }
    os_release_interrupts();
}

void close_input() {
    if (r.input_open) text_in_close(&r.in);
    r.input_open = false;
}

// Ends a failed commit: what was done is undone, newest first. `stray`: a
// name that the failed call made and could not remove.
bool give_up(replace_result* res, replace_step step, const char* from, const char* to, const char* stray = nullptr) {
    fail(res, step, from, to);
    if (stray) left(res, replace_left::not_removed, stray);
    close_input();
    end(res);
    return false;
}

// The name that a failed call of a step left, or none.
const char* stray(move_status st, const char* name) { return st == move_status::left ? name : nullptr; }

// ---- Names -----------------------------------------------------------------

// The counters of the temporary names: in the current directory from 1 on;
// beside the input from a start of the process's own, so that runs on
// other files of one folder seldom try the same names.
uint16_t g_here = 0;
uint16_t g_beside = 0;

// Writes the next temporary name ("TMP<n>.$$$") after the folder's dir_len
// bytes into buf; false once all 65535 have been tried for this name.
bool next_name(char* buf, size_t size, const char* dir, size_t dir_len, unsigned* tries) {
    if (++*tries > 65535) return false;
    uint16_t& counter = dir == nullptr ? g_here : g_beside;
    if (++counter == 0) counter = 1;
    // The callers' buffers hold a folder the system took and this name.
    (void)std::snprintf(buf, size, "%.*sTMP%u.$$$", static_cast<int>(dir_len), dir ? dir : "",
                        static_cast<unsigned>(counter));
    return true;
}

// A new temporary file beside the input, as private as in the current
// directory, which refused the name in r.refused.
bool create_beside(os_handle* h, replace_result* res) {
    const int refused_error = os_last_error();
    const size_t dir = os_dir_len(r.input);
    unsigned tries = 0;
    while (next_name(r.temp, beside_size, r.input, dir, &tries)) {
        const create_status st = os_create_new(r.temp, h);
        if (st == create_status::created) return true;
        if (st != create_status::name_taken) break;
    }
    // Neither folder takes it: what the user's own folder said.
    os_set_last_error(refused_error);
    return fail(res, replace_step::create_temp, r.refused);
}

// A new temporary file in the current directory, never one that exists or
// a link planted in its place; where that folder takes no new file, beside
// the input.
bool create_temp_file(os_handle* h, replace_result* res) {
    unsigned tries = 0;
    while (next_name(r.temp, temp_name_size, nullptr, 0, &tries)) {
        switch (os_create_new(r.temp, h)) {
        case create_status::created:
            return true;
        case create_status::name_taken:
            continue;
        case create_status::refused:
            std::memcpy(r.refused, r.temp, sizeof r.refused);
            return create_beside(h, res);
        case create_status::failed:
            return fail(res, replace_step::create_temp, r.temp);
        }
    }
    return fail(res, replace_step::no_temp_name, nullptr);
}

// Runs `step` (a link, a move or a copy to the new name) under fresh
// temporary names in the input's folder until one is free; the name is
// left in buf.
template <class Step>
move_status beside_input(char* buf, Step step) {
    size_t dir = os_dir_len(r.input);
    unsigned tries = 0;
    move_status st = move_status::name_taken;
    while (st == move_status::name_taken && next_name(buf, beside_size, r.input, dir, &tries)) st = step(buf);
    return st;
}

// ---- The steps of the commit -------------------------------------------------

// a. The converted text whole on disk, owned and permitted as the input.
// The input stays open for step c.
bool finish_temp(replace_result* res) {
    g_streams_open = false;
    r.input_open = true;
    bool ok = text_out_flush(&r.out) && os_copy_owner_mode(r.in.h, r.out.h);
    ok = text_out_close(&r.out, ok) && ok;
    return ok || give_up(res, replace_step::write_temp, r.temp, nullptr);
}

// b. The converted text beside the input under a name of its own: moved
// there, or copied whole from another volume before any name changes.
bool place_converted(replace_result* res) {
    bool copied = false;
    move_status st = beside_input(r.side, [](const char* to) { return os_rename_new(r.temp, to); });
    if (st == move_status::other_volume) {
        st = beside_input(r.side, [](const char* to) { return file_copy_new(r.temp, to, r.in.h); });
        if (st != move_status::done) return give_up(res, replace_step::copy, r.temp, r.input, stray(st, r.side));
        copied = true;
    }
    // A folder that takes no new name: the backup could not be made either.
    if (st != move_status::done) return give_up(res, replace_step::place, r.input, r.backup, stray(st, r.side));
    // The temporary file is the list's first entry. Moved, its name in the
    // current directory is another run's to take; copied, step g removes it.
    if (copied) {
        g_list.entries[0].also_when_complete = 1;
    } else {
        g_list.entries[0].kind = undo_spent;
    }
    g_side_at = publish(undo_remove, r.side);
    if (g_side_at < 0) return give_up(res, replace_step::place, r.input, r.backup, r.side);
    // What step f swaps back must be this file.
    if (!os_name_id(r.side, &r.converted)) return give_up(res, replace_step::place, r.input, r.backup);
    return true;
}

// c. A second name of the previous text, of the file that the run holds and
// read: a link, or a whole copy where the volume gives no link. Its place
// in the list, or -1 when it failed.
int keep_previous(replace_result* res) {
    // A name made now could not go again while the input is held so.
    move_status st = move_status::failed;
    if (os_may_move(r.input)) {
        // Held open even so, it keeps its name on Windows, and a name of it
        // made now might not go until it is let go: found out first, the
        // input and the older backup are never left as step f would leave them.
        // (On Windows the run's own handle is opened again for the look.)
        const bool may = os_may_replace(r.input, &r.in.h);
        if (r.in.h == no_handle) r.input_open = false;
        if (!may || !r.input_open) {
            give_up(res, replace_step::replace_input, r.temp, r.input);
            return -1;
        }
        st = beside_input(r.previous, [](const char* to) { return os_link_held(r.in.h, r.input, to); });
        if (st != move_status::done && st != move_status::absent) {
            st = beside_input(r.previous, [](const char* to) { return file_copy_held(r.in.h, to); });
        }
    }
    if (st == move_status::done) {
        close_input();
        const int at = publish(undo_remove, r.previous);
        if (at < 0) give_up(res, replace_step::keep_previous, r.input, r.backup, r.previous);
        return at;
    }
    give_up(res, replace_step::keep_previous, r.input, r.backup, stray(st, r.previous));
    return -1;
}

// Before the backup and the input change: the input name still designates
// the file the run read. Someone else's newer file under it is never replaced.
bool still_input(replace_result* res) {
    return os_names_file(r.input, r.held) || give_up(res, replace_step::input_changed, r.input, r.backup);
}

// d. The older backup stays recoverable whatever links do: a second name
// of its own, or else moved aside.
bool keep_older(replace_result* res) {
    move_status st = beside_input(r.older, [](const char* to) { return os_link_new(r.backup, to); });
    if (st == move_status::absent) return true;
    // A folder under the backup name is no backup to replace.
    if (st != move_status::done && !os_is_directory(r.backup)) {
        st = beside_input(r.older, [](const char* to) { return os_rename_new(r.backup, to); });
        if (st == move_status::absent) return true;
    }
    if (st != move_status::done) return give_up(res, replace_step::keep_older, r.input, r.backup, stray(st, r.older));
    const int at = publish(undo_put_back_older, r.older);
    if (at < 0) return give_up(res, replace_step::keep_older, r.input, r.backup);
    g_list.entries[at].also_when_complete = 1;
    return true;
}

// e. The previous text becomes the backup in one step. Its second name is
// then free for other runs; what undoes it is putting the older backup
// back, or without one, removing the backup name.
bool make_backup(int previous_at, replace_result* res) {
    // A symbolic link under the backup name is an entry of its own, replaced
    // like any other. A rename between two names of one file changes
    // nothing: the backup holds the previous text already, and its second
    // name goes in step g.
    if (os_same_entry(r.previous, r.backup)) {
        g_backup_shared = true;
        g_list.entries[previous_at].also_when_complete = 1;
        return true;
    }
    // An older backup kept aside by a link shares the read-only flag that
    // replacing its name takes off: its name aside keeps it.
    const bool older_aside = listed(undo_put_back_older);
    if (!os_rename_over(r.previous, r.backup, older_aside ? r.older : nullptr))
        return give_up(res, replace_step::make_backup, r.input, r.backup);
    g_list.entries[previous_at].kind = older_aside ? undo_spent : undo_drop_backup;
    return true;
}

// f by the swap: the converted file and the input's entry trade names in
// one step, so nothing can come between the look and the act; the look
// comes after, at what came out. The entry of the converted file, r.side,
// names what came out from then on.
bool swap_in(replace_result* res) {
    undo_entry& side = g_list.entries[g_side_at];
    if (os_names_file(r.side, r.held)) {
        g_list.complete = 1;
        side.also_when_complete = 1;
        return true;
    }
    // A newer file, renamed over the input after the look before d: back
    // under its name, and the converted file under TMP<m> again.
    const bool back = os_exchange(r.side, r.input) == move_status::done;
    if (back && os_names_file(r.side, r.converted)) return give_up(res, replace_step::input_changed, r.input, r.backup);
    // What TMP<m> holds now may be someone else's: named, never removed.
    side.kind = undo_spent;
    fail(res, replace_step::input_changed, r.input, r.backup);
    if (back) {
        left(res, replace_left::not_removed, r.side);
    } else {
        // The converted text stays under the input name, the previous one
        // as the backup; what came out belongs under the input name.
        g_list.complete = 1;
        left(res, replace_left::not_put_back, r.side, r.input);
    }
    close_input();
    end(res);
    return false;
}

// f. The converted text takes the input's name in one step, and with the
// backup, the input's attributes.
bool replace_input(int previous_at, replace_result* res) {
    switch (os_exchange(r.side, r.input)) {
    case move_status::done:
        if (!swap_in(res)) return false;
        break;
    case move_status::unsupported:
        if (!still_input(res)) return false;
        if (!os_put_in_place(r.side, r.input, r.backup))
            return give_up(res, replace_step::replace_input, r.temp, r.input);
        g_list.complete = 1;
        break;
    case move_status::absent:
        return give_up(res, replace_step::input_changed, r.input, r.backup);
    default:
        return give_up(res, replace_step::replace_input, r.temp, r.input);
    }
    // The backup name now follows the input: a symbolic link that the system
    // does not show (Wine), to the file now replaced. The previous text's
    // second name takes its place, which no longer is a rename to itself.
    if (g_backup_shared && os_same_file(r.backup, r.input)) {
        g_list.entries[previous_at].also_when_complete = 0;
        if (!os_rename_over(r.previous, r.backup)) left(res, replace_left::not_put_back, r.previous, r.backup);
    }
    return true;
}

// The undo at exit and on an interrupt: results of its own, nothing of the
// main thread's, and no allocation, so that it may run in a signal handler.
replace_teller g_tell = nullptr;
replace_result g_cleaned;

void clean_up() {
    replace_rollback(&g_cleaned);
    if (g_tell && g_cleaned.left_count > 0) g_tell(&g_cleaned);
}

void clean_up_at_exit(int) { clean_up(); }

}  // namespace

void replace_clean_up_always(replace_teller tell) {
    g_tell = tell;
    // Before the wait for any lock, which an interrupt must end at once too.
    os_on_interrupt(clean_up);
    os_on_exit(clean_up_at_exit);
}

bool replace_begin(const char* input_name, replace_streams* streams, replace_result* res) {
    // What a replacement before left, in a process that runs many.
    end(res);
    clear(res);
    if (g_streams_open) {
        (void)text_out_close(&r.out, false);
        text_in_close(&r.in);
        g_streams_open = false;
    }
    close_input();
    g_list.count = 0;
    g_list.complete = 0;
    g_backup_shared = false;
    g_here = 0;
    g_beside = static_cast<uint16_t>(os_process_id() * 8);
    r.input = input_name;
    r.lock = no_handle;
    r.folder_lock = no_handle;
    // Never so for a name that the system opened; the reason is the system's own.
    if (std::strlen(input_name) >= os_path_max) {
        os_set_last_error(os_error_name_too_long);
        return fail(res, replace_step::open_input, input_name);
    }
    (void)std::snprintf(r.backup, sizeof r.backup, "%s.bak", input_name);  // it fits
    // Names beside the input that the system's calls would not take could
    // be made and then neither used nor removed: refused before anything is.
    (void)std::snprintf(r.side, sizeof r.side, "%.*sTMP65535.$$$", static_cast<int>(os_dir_len(input_name)),
                        input_name);
    if (!os_name_fits(r.backup) || !os_name_fits(r.side)) return fail(res, replace_step::place, input_name, r.backup);

    // The turn first, before anything is opened: runs on the input and on
    // its backup, whatever their names do meanwhile, wait for one lock.
    r.folder_lock = os_lock_folder(input_name);
    g_list.active = 1;
    os_handle h;
    switch (os_open_locked(input_name, &h, &r.lock)) {
    case open_status::opened:
        break;
    case open_status::failed:
        fail(res, replace_step::open_input, input_name);
        end(res);
        return false;
    case open_status::not_regular:
        fail(res, replace_step::not_regular, input_name);
        end(res);
        return false;
    }
    if (!os_handle_id(h, &r.held)) {
        fail(res, replace_step::open_input, input_name);
        os_close(h);
        end(res);
        return false;
    }
    os_handle temp;
    // The temporary file is in the list before an interrupt may come.
    os_hold_interrupts();
    if (!create_temp_file(&temp, res)) {
        os_release_interrupts();
        // Closed after the failure's code is read; the run ends anyway.
        os_close(h);
        end(res);
        return false;
    }
    (void)publish(undo_remove, r.temp);  // the list is empty
    os_release_interrupts();
    text_in_open(&r.in, h);
    text_out_open(&r.out, temp);
    g_streams_open = true;
    *streams = {&r.in, &r.out, r.temp};
    return true;
}

namespace {

// Steps b to g.
bool move_names(replace_result* res) {
    if (!place_converted(res)) return false;
    const int previous_at = keep_previous(res);
    if (previous_at < 0) return false;
    if (!still_input(res) || !keep_older(res) || !make_backup(previous_at, res) || !replace_input(previous_at, res))
        return false;
    // g. What only served the replacement, and the locks.
    end(res);
    return true;
}

}  // namespace

bool replace_commit(replace_result* res) {
    clear(res);
    if (!finish_temp(res)) return false;
    // The list trails each call that makes or moves a name: an interrupt
    // waits until the replacement is complete or undone.
    os_hold_interrupts();
    const bool done = move_names(res);
    os_release_interrupts();
    return done;
}

void replace_rollback(replace_result* res) {
    clear(res);
    end(res);
}
