#include "cli/in_place.h"

#include "cli/cli.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The names of a replacement beside the input: its backup, the converted
// text, the previous text's second name, and the older backup's.
char g_backup[os_path_max + sizeof ".bak"];
char g_side[os_path_max + 16];
char g_link[os_path_max + 16];
char g_saved[os_path_max + 16];

// The counters of the temporary names: in the current directory from 1 on;
// beside the input from a start of the process's own, so that a run racing
// on the same file never takes a name that this one has just given up.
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
    while (next_name(name, 13, nullptr, 0, &tries)) {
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

// Runs `step` (a link or a move to the new name) under fresh temporary names
// in the input's folder until one is free; the name is left in buf.
template <class Step>
move_status beside_input(const in_place* r, char* buf, size_t size, Step step) {
    size_t dir = os_dir_len(r->input_name);
    unsigned tries = 0;
    move_status st = move_status::name_taken;
    while (st == move_status::name_taken && next_name(buf, size, r->input_name, dir, &tries)) st = step(buf);
    return st;
}

// What became of the older backup: still in place, or replaced by the
// previous text, and then kept under g_saved or not there before.
enum class older { untouched, saved, was_absent, lost };
older g_older = older::untouched;

// Ends a failed replacement: removes what it made, puts back what it moved,
// and reports.
[[noreturn]] void give_up(const in_place* r, const char* from, const char* to) {
    if (g_side[0]) file_remove(g_side);
    if (g_link[0]) file_remove(g_link);
    switch (g_older) {
    case older::untouched:
        if (g_saved[0]) file_remove(g_saved);
        break;
    case older::saved:
        // Back under its name (else it stays under g_saved), unless a run
        // racing on this file has put the same file there.
        if (same_file(g_saved, g_backup)) {
            file_remove(g_saved);
        } else {
            (void)os_rename_over(g_saved, g_backup);
        }
        break;
    case older::was_absent:
        file_remove(g_backup);  // a second name of the input
        break;
    case older::lost:
        break;
    }
    // Windows keeps attributes with the file, and a second name of the
    // input shares them: removing one may have cleared them.
    file_set_flags(r->input_name, r->flags);
    fatal(msg_cannot_rename, from, to);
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
           (output_name[0] == '\0' || names_equal(input_name, output_name) || same_file(input_name, output_name));
}

text_out* in_place_begin(in_place* r, const char* input_name, text_in* input) {
    g_beside = static_cast<uint16_t>(os_process_id() * 8);
    r->input_name = input_name;
    r->input = input;
    // Never so for a name that the system opened.
    if (std::strlen(input_name) + 16 > sizeof g_side) fatal(msg_cannot_open, input_name);
    (void)std::snprintf(g_backup, sizeof g_backup, "%s.bak", input_name);  // it fits
    r->flags = file_flags(input_name);
    text_out_open(&r->out, create_temp_file(r->temp_name));
    exit_remove_on_failure(r->temp_name);
    return &r->out;
}

void in_place_commit(in_place* r) {
    // 1. The converted text whole on disk, owned and permitted as the input.
    bool ok = text_out_flush(&r->out) && os_copy_owner_mode(r->input->h, r->out.h);
    ok = text_out_close(&r->out, ok) && ok;
    text_in_close(r->input);
    if (!ok) fatal(msg_cannot_write, r->temp_name);

    // 2. The converted text beside the input under a name of its own: moved
    // there, or copied whole from another volume before any name changes.
    move_status st = beside_input(r, g_side, sizeof g_side, [r](const char* to) {
        return os_rename_new(r->temp_name, to);
    });
    if (st == move_status::other_volume) {
        st = beside_input(r, g_side, sizeof g_side, [r](const char* to) {
            return file_copy_new(r->temp_name, to);
        });
        if (st != move_status::done) fatal(msg_cannot_rename, r->temp_name, r->input_name);
        file_remove(r->temp_name);
    }
    // A folder that takes no new name: the backup could not be made either.
    if (st != move_status::done) fatal(msg_cannot_rename, r->input_name, g_backup);
    exit_remove_on_failure(nullptr);

    // 3. The previous text becomes the backup in one step, through a second
    // name; the older backup keeps one of its own until the input is replaced.
    bool linked = false;
    st = beside_input(r, g_link, sizeof g_link, [r](const char* to) { return os_link_new(r->input_name, to); });
    if (st == move_status::done) {
        linked = true;
        move_status kept = beside_input(r, g_saved, sizeof g_saved, [](const char* to) {
            return os_link_new(g_backup, to);
        });
        if (kept != move_status::done) g_saved[0] = '\0';
        // A rename between two names of one file changes nothing and keeps
        // both: so it is when a run racing on this file made the same backup.
        bool made = same_file(g_link, g_backup) || os_rename_over(g_link, g_backup);
        if (!made) give_up(r, r->input_name, g_backup);
        if (same_file(g_link, g_backup)) file_remove(g_link);
        g_link[0] = '\0';
        g_older = kept == move_status::done     ? older::saved
                  : kept == move_status::absent ? older::was_absent
                                                : older::lost;
    } else {
        g_link[0] = '\0';
        if (st != move_status::unsupported) give_up(r, r->input_name, g_backup);
        // Without links the older backup has to go first.
        file_remove(g_backup);
        g_older = older::lost;
        if (os_rename_new(r->input_name, g_backup) != move_status::done) give_up(r, r->input_name, g_backup);
    }

    // 4. The converted text takes the input's name in one step.
    if (!os_rename_over(g_side, r->input_name)) {
        // Without links the previous text has no other name to come back
        // from; if it cannot come back, the converted text stays beside it.
        if (!linked && os_rename_new(g_backup, r->input_name) != move_status::done) g_side[0] = '\0';
        give_up(r, r->temp_name, r->input_name);
    }
    if (g_saved[0]) file_remove(g_saved);
    // Windows attributes go by name; replacing a read-only input cleared them
    // on the previous text, which the backup shares.
    file_set_flags(r->input_name, r->flags);
    file_set_flags(g_backup, r->flags);
}
