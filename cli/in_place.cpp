#include "cli/in_place.h"

#include "cli/cli.h"
#include "platform/platform.h"
#include "replace/replace.h"
#include "text/text_stream.h"

namespace {

// Prints one of the program's texts with up to two names on standard
// output, and its reason on standard error.
typedef void (*sayer)(const char* format, const char* a, const char* b);
typedef void (*why_sayer)(why w, int error, const char* a, const char* b, const char* c);

// The input of the replacement under way, which every reason names.
const char* g_input = "";

void say_later(const char* format, const char* a, const char* b) { report(format, a, b); }

// Names what the replacement left.
void report_left(const replace_result& res, sayer say, why_sayer say_why_of) {
    for (int i = 0; i < res.left_count; ++i) {
        const replace_left& l = res.left[i];
        if (l.kind == replace_left::not_removed) {
            say(msg_cannot_remove, l.name, nullptr);
            say_why_of(why::not_removed, l.error, g_input, l.name, nullptr);
        } else {
            say(msg_cannot_rename, l.name, l.to);
            say_why_of(why::not_put_back, l.error, g_input, l.name, l.to);
        }
    }
}

// The reason of a failed rename step, in the words of its step.
void say_step(const replace_result& res) {
    const int e = res.error;
    switch (res.failed) {
    case replace_step::place:
        say_why(why::place, e, g_input);
        break;
    case replace_step::copy:
        say_why(why::copy, e, g_input, res.name);
        break;
    case replace_step::keep_previous:
        say_why(why::keep_previous, e, g_input);
        break;
    case replace_step::keep_older:
        say_why(why::keep_older, e, g_input, res.to);
        break;
    case replace_step::make_backup:
        say_why(why::make_backup, e, g_input, res.to);
        break;
    case replace_step::replace_input:
        say_why(why::replace_input, e, g_input);
        break;
    case replace_step::input_changed:
        say_why(why::input_changed, 0, g_input);
        break;
    default:
        break;
    }
}

// The failure's own message, then what the undo left after it; then the
// run ends with status 1.
[[noreturn]] void give_up(const replace_result& res) {
    const int e = res.error;
    switch (res.failed) {
    case replace_step::none:
        break;
    case replace_step::no_temp_name:
        report(msg_no_temp_file);
        say_why(why::no_temp_name, 0, g_input);
        break;
    case replace_step::open_input:
        report(msg_cannot_open, res.name);
        say_why(why::cannot_open, e, g_input);
        break;
    case replace_step::create_temp:
        report(msg_cannot_open, res.name);
        say_why(why::create_temp, e, g_input, res.name);
        break;
    case replace_step::not_regular:
        report(msg_cannot_replace, res.name);
        say_why(why::not_regular, 0, g_input);
        break;
    case replace_step::write_temp:
        report(msg_cannot_write, res.name);
        say_why(why::write_temp, e, g_input, res.name);
        break;
    case replace_step::place:
    case replace_step::copy:
    case replace_step::keep_previous:
    case replace_step::keep_older:
    case replace_step::make_backup:
    case replace_step::replace_input:
    case replace_step::input_changed:
        report(msg_cannot_rename, res.name, res.to);
        say_step(res);
        break;
    }
    report_left(res, say_later, say_why);
    exit_process(1);
}

// A line for a signal handler, made here: nothing of the main thread's, and
// no allocation.
char g_line[2 * os_path_max + 256];

// report() as a signal handler may: the line made here and written at once.
// Also at exit, after standard output has been written out, so that the
// lines stay in order.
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

// What the room's own clean-up could not undo, at a failed exit or on an
// interrupt: written at once, as a signal handler may.
void tell_left(const replace_result* res) { report_left(*res, say_now, say_why_now); }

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

replace_streams in_place_begin(const char* input_name) {
    g_input = input_name;
    // The clean-up says the reasons in the user's words, which a signal handler cannot ask for.
    (void)user_texts();
    replace_clean_up_always(tell_left);
    replace_streams s;
    replace_result res;
    if (!replace_begin(input_name, &s, &res)) give_up(res);
    return s;
}

void in_place_commit() {
    replace_result res;
    if (!replace_commit(&res) || res.left_count > 0) give_up(res);
}
