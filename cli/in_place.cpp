#include "cli/in_place.h"

#include "cli/cli.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// "TMP65535.$$$" and its zero byte: the longest temporary name.
const size_t temp_name_size = sizeof "TMP65535.$$$";
// A name beside the input: the input's folder and a temporary name.
const size_t beside_size = os_path_max + temp_name_size;
const size_t backup_size = os_path_max + sizeof ".bak";

// What a failed replacement undoes, newest first.
enum class undo_kind {
    remove,          // a name the run made
    put_back_older,  // the older backup is kept aside under r.older
    drop_backup,     // the backup name holds the previous text, and held nothing before
    spent,           // nothing left to undo
};
struct undo_step {
    undo_kind kind;
    const char* name;
};
const int max_undo = 6;

// Every name and every fact of the one replacement of a run.
struct replacement {
    const char* input;  // as the user named it
    text_in in;
    text_out out;
    os_handle lock;
    unsigned flags;                // the input's attributes by name (Win32)
    char temp[temp_name_size];     // TMP<n>.$$$ in the current directory
    char backup[backup_size];      // the input name and ".bak"
    char side[beside_size];        // the converted text beside the input
    char previous[beside_size];    // the previous text's second name
    char older[beside_size];       // the older backup, kept aside
    undo_step done[max_undo];
    int done_count;
    int previous_step;  // where in `done` the previous text's second name is
    bool copied;       // from another volume: the temporary file is still there
    bool left_behind;  // a name the run made could not be removed
};
replacement r;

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

// A new temporary file in the current directory, never one that exists or
// a link planted in its place.
os_handle create_temp_file(char* name) {
    unsigned tries = 0;
    while (next_name(name, temp_name_size, nullptr, 0, &tries)) {
        os_handle h;
        switch (os_create_new(name, &h)) {
        case create_status::created:
            return h;
        case create_status::name_taken:
            continue;
        case create_status::failed:
            fatal(msg_cannot_open, name);
        }
    }
    fatal(msg_no_temp_file);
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

void did(undo_kind kind, const char* name) { r.done[r.done_count++] = {kind, name}; }

bool done_any(undo_kind kind) {
    for (int i = 0; i < r.done_count; ++i) {
        if (r.done[i].kind == kind) return true;
    }
    return false;
}

// Removes a name the run made; one that stays is reported.
void remove_made(const char* name) {
    if (file_remove(name)) return;
    report(msg_cannot_remove, name);
    r.left_behind = true;
}

// Ends a failed replacement: reports, then undoes what was done, newest
// first, reporting what could not be undone.
[[noreturn]] void give_up(const char* from, const char* to) {
    report(msg_cannot_rename, from, to);
    while (r.done_count > 0) {
        const undo_step& u = r.done[--r.done_count];
        switch (u.kind) {
        case undo_kind::remove:
            remove_made(u.name);
            break;
        case undo_kind::put_back_older:
            // Kept by a link, it is still under its name too.
            if (same_file(r.older, r.backup)) {
                remove_made(r.older);
            } else if (!os_rename_over(r.older, r.backup)) {
                report(msg_cannot_rename, r.older, r.backup);
            }
            break;
        case undo_kind::drop_backup:
            remove_made(r.backup);
            break;
        case undo_kind::spent:
            break;
        }
    }
    // Windows keeps attributes with the file, and a second name of the
    // input shares them: removing one may have cleared them.
    file_set_flags(r.input, r.flags);
    exit_process(1);
}

// a. The converted text whole on disk, owned and permitted as the input.
void finish_temp() {
    bool ok = text_out_flush(&r.out) && os_copy_owner_mode(r.in.h, r.out.h);
    ok = text_out_close(&r.out, ok) && ok;
    text_in_close(&r.in);
    if (!ok) fatal(msg_cannot_write, r.temp);
}

// b. The converted text beside the input under a name of its own: moved
// there, or copied whole from another volume before any name changes.
void place_converted() {
    move_status st = beside_input(r.side, [](const char* to) { return os_rename_new(r.temp, to); });
    if (st == move_status::other_volume) {
        st = beside_input(r.side, [](const char* to) { return file_copy_new(r.temp, to); });
        if (st != move_status::done) fatal(msg_cannot_rename, r.temp, r.input);
        r.copied = true;
    }
    // A folder that takes no new name: the backup could not be made either.
    if (st != move_status::done) fatal(msg_cannot_rename, r.input, r.backup);
    // Moved, its name in the current directory is another run's to take.
    if (!r.copied) exit_remove_on_failure(nullptr);
    did(undo_kind::remove, r.side);
}

// c. A second name of the previous text: a link, or a whole copy where the
// volume gives no link.
void keep_previous() {
    // A name made now could not go again while the input is held so.
    if (!os_may_move(r.input)) give_up(r.input, r.backup);
    move_status st = beside_input(r.previous, [](const char* to) { return os_link_new(r.input, to); });
    if (st != move_status::done && st != move_status::absent) {
        st = beside_input(r.previous, [](const char* to) { return file_copy_new(r.input, to); });
    }
    if (st != move_status::done) give_up(r.input, r.backup);
    r.previous_step = r.done_count;
    did(undo_kind::remove, r.previous);
}

// d. The older backup stays recoverable whatever links do: a second name
// of its own, or else moved aside.
void keep_older() {
    move_status st = beside_input(r.older, [](const char* to) { return os_link_new(r.backup, to); });
    if (st == move_status::absent) return;
    // A folder under the backup name is no backup to replace.
    if (st != move_status::done && !is_directory(r.backup)) {
        st = beside_input(r.older, [](const char* to) { return os_rename_new(r.backup, to); });
        if (st == move_status::absent) return;
    }
    if (st != move_status::done) give_up(r.input, r.backup);
    did(undo_kind::put_back_older, r.older);
}

// e. The previous text becomes the backup in one step. Its second name is
// then free for other runs; what undoes it is putting the older backup
// back, or without one, removing the backup name.
void make_backup() {
    // A rename between two names of one file changes nothing and keeps both.
    if (same_file(r.previous, r.backup)) {
        remove_made(r.previous);
    } else if (!os_rename_over(r.previous, r.backup)) {
        give_up(r.input, r.backup);
    }
    r.done[r.previous_step] = done_any(undo_kind::put_back_older) ? undo_step{undo_kind::spent, nullptr}
                                                                  : undo_step{undo_kind::drop_backup, r.backup};
}

// f. The converted text takes the input's name in one step.
void replace_input() {
    if (!os_rename_over(r.side, r.input)) give_up(r.temp, r.input);
    r.done_count = 0;
    // Windows attributes go by name; replacing a read-only input cleared them
    // on the previous text, which the backup shares.
    file_set_flags(r.input, r.flags);
    file_set_flags(r.backup, r.flags);
}

// g. What only served the replacement: the older backup's name aside, and
// the temporary file that was copied from another volume.
void clean_up(bool older_kept) {
    if (older_kept) remove_made(r.older);
    if (r.copied) remove_made(r.temp);
    exit_remove_on_failure(nullptr);
    os_unlock(r.lock);
    if (r.left_behind) exit_process(1);
}

}  // namespace

bool names_equal(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (ascii_upper(*a) != ascii_upper(*b)) return false;
        if (*a == '\0') return true;
        // The second byte of a double-byte character is never a letter.
        if (sjis_lead_byte(static_cast<unsigned char>(*a)) && a[1]) {
            ++a;
            ++b;
            if (*a != *b) return false;
        }
    }
}

bool in_place_wanted(const char* input_name, const char* output_name) {
    // Opening the input for writing by any of its names would empty it
    // before it is read.
    return input_name && output_name &&
           (output_name[0] == '\0' ||
            (names_equal(input_name, output_name) && os_same_name_folded(input_name, output_name)) ||
            same_file(input_name, output_name));
}

in_place_streams in_place_begin(const char* input_name) {
    g_beside = static_cast<uint16_t>(os_process_id() * 8);
    r.input = input_name;
    // Never so for a name that the system opened.
    if (std::strlen(input_name) >= os_path_max) fatal(msg_cannot_open, input_name);
    (void)std::snprintf(r.backup, sizeof r.backup, "%s.bak", input_name);  // it fits

    os_handle h;
    switch (os_open_locked(input_name, &h, &r.lock)) {
    case open_status::opened:
        break;
    case open_status::failed:
        fatal(msg_cannot_open, input_name);
    case open_status::not_regular:
        fatal(msg_cannot_replace, input_name);
    }
    text_in_open(&r.in, h);
    r.flags = file_flags(input_name);
    text_out_open(&r.out, create_temp_file(r.temp));
    exit_remove_on_failure(r.temp);
    return {&r.in, &r.out, r.temp};
}

void in_place_commit() {
    finish_temp();
    place_converted();
    keep_previous();
    keep_older();
    bool older_kept = done_any(undo_kind::put_back_older);
    make_backup();
    replace_input();
    clean_up(older_kept);
}
