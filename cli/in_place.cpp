#include "cli/in_place.h"

#include "cli/cli.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The backup's name: the input's with ".bak" appended.
char g_backup[os_path_max + sizeof ".bak"];

// A new temporary file in the current directory, never one that exists or
// a link planted in its place: TMP1.$$$, TMP2.$$$ and so on, the first
// that can be created.
os_handle create_temp_file(char* name) {
    static uint16_t counter = 0;
    for (unsigned tries = 0; tries < 65535; ++tries) {
        if (++counter == 0) counter = 1;
        // At most "TMP65535.$$$": it always fits.
        (void)std::snprintf(name, 13, "TMP%u.$$$", static_cast<unsigned>(counter));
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

}  // namespace

bool names_equal(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (ascii_upper(*a) != ascii_upper(*b)) return false;
        if (*a == '\0') return true;
    }
}

bool in_place_wanted(const char* input_name, const char* output_name) {
    // Opening the input for writing by any of its names would empty it
    // before it is read.
    return input_name && output_name &&
           (output_name[0] == '\0' || names_equal(input_name, output_name) || same_file(input_name, output_name));
}

text_out* in_place_begin(in_place* r, const char* input_name, text_in* input) {
    r->input_name = input_name;
    r->input = input;
    // Never so for a name that the system opened.
    if (std::strlen(input_name) + sizeof ".bak" > sizeof g_backup) fatal(msg_cannot_open, input_name);
    (void)std::snprintf(g_backup, sizeof g_backup, "%s.bak", input_name);  // it fits

    text_out_open(&r->out, create_temp_file(r->temp_name));
    exit_remove_on_failure(r->temp_name);
    return &r->out;
}

void in_place_commit(in_place* r) {
    // The converted file will replace the input: its bytes must be on disk first.
    bool ok = text_out_flush(&r->out) && os_copy_mode(r->input->h, r->out.h);
    ok = text_out_close(&r->out, ok) && ok;
    text_in_close(r->input);
    if (!ok) fatal(msg_cannot_write, r->temp_name);

    // A backup that will not go makes the next rename fail, which is reported.
    file_remove(g_backup);
    if (!file_rename(r->input_name, g_backup)) fatal(msg_cannot_rename, r->input_name, g_backup);
    if (!file_rename(r->temp_name, r->input_name)) {
        file_rename(g_backup, r->input_name);
        fatal(msg_cannot_rename, r->temp_name, r->input_name);
    }
    exit_remove_on_failure(nullptr);
}
