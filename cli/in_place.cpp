#include "cli/in_place.h"

#include "cli/cli.h"
#include "platform/platform.h"
#include "replace/replace.h"
#include "text/text_stream.h"

namespace {

// Prints one of the program's texts with up to two names.
typedef void (*sayer)(const char* format, const char* a, const char* b);

void say_later(const char* format, const char* a, const char* b) { report(format, a, b); }

// Names what the replacement left, from `from` to `to` of the result's list.
void report_left(const replace_result& res, int from, int to, sayer say = say_later) {
    for (int i = from; i < to; ++i) {
        const replace_left& l = res.left[i];
        if (l.kind == replace_left::not_removed) {
            say(msg_cannot_remove, l.name, nullptr);
        } else {
            say(msg_cannot_rename, l.name, l.to);
        }
    }
}

// The failure's own message, between what was left before it and what the
// undo left after it; then the run ends with status 1.
[[noreturn]] void give_up(const replace_result& res) {
    report_left(res, 0, res.left_before);
    switch (res.failed) {
    case replace_step::none:
        break;
    case replace_step::no_temp_name:
        report(msg_no_temp_file);
        break;
    case replace_step::open_input:
    case replace_step::create_temp:
        report(msg_cannot_open, res.name);
        break;
    case replace_step::not_regular:
        report(msg_cannot_replace, res.name);
        break;
    case replace_step::write_temp:
        report(msg_cannot_write, res.name);
        break;
    case replace_step::place:
    case replace_step::copy:
    case replace_step::keep_previous:
    case replace_step::keep_older:
    case replace_step::make_backup:
    case replace_step::replace_input:
    case replace_step::input_changed:
        report(msg_cannot_rename, res.name, res.to);
        break;
    }
    report_left(res, res.left_before, res.left_count);
    exit_process(1);
}

// The handler's own result and line: nothing of the main thread's, and no
// allocation, so that it may run in a signal handler.
replace_result g_interrupted;
char g_line[2 * os_path_max + 256];

// report() as a signal handler may: the line made here and written at once.
void say_now(const char* format, const char* a, const char* b) {
    size_t n = 0;
    const char* args[] = {a, b};
    int next = 0;
    for (const char* p = format; *p && n + 2 < sizeof g_line; ++p) {
        if (p[0] == '%' && p[1] == 's' && next < 2) {
            for (const char* q = args[next++]; q && *q && n + 2 < sizeof g_line; ++q) g_line[n++] = *q;
            ++p;
        } else if (*p == '\n') {
            for (unsigned char c : line_end) g_line[n++] = static_cast<char>(c);
        } else {
            g_line[n++] = *p;
        }
    }
    const os_handle out = os_stdout();
    if (out != no_handle) (void)os_write(out, g_line, n);  // nothing more to do if it fails
}

// An interrupt ends the run as a failure does, but for its status: what
// the replacement made goes, what it did is undone, and a name that stays
// is named. The interrupt itself says nothing, as a Ctrl-C is seen.
void interrupted() {
    replace_rollback(&g_interrupted);
    report_left(g_interrupted, 0, g_interrupted.left_count, say_now);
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
            os_same_file(input_name, output_name));
}

in_place_streams in_place_begin(const char* input_name) {
    replace_streams s;
    replace_result res;
    // Before the wait for the input's lock, which an interrupt must end at once too.
    os_on_interrupt(interrupted);
    if (!replace_begin(input_name, &s, &res)) give_up(res);
    return {s.in, s.out, s.temp_name};
}

void in_place_commit() {
    replace_result res;
    if (!replace_commit(&res) || res.left_count > 0) give_up(res);
}

void in_place_rollback() {
    replace_result res;
    replace_rollback(&res);
    report_left(res, 0, res.left_count);
}
