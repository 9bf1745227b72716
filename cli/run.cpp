#include "cli/cli.h"
#include "cli/in_place.h"
#include "convert/convert.h"
#include "text/text_stream.h"

#include <cstring>

namespace {

os_handle open_input(const char* name) {
    os_handle h = os_open_read(name);
    if (h == no_handle) fatal(msg_cannot_open, name);
    return h;
}

// Never the file that `reading` reads: opening it so would empty it before
// it is read.
os_handle open_output(const char* name, os_handle reading) {
    os_handle h = os_open_write(name, reading);
    if (h == no_handle) fatal(msg_cannot_open, name);
    return h;
}

// output_name null: standard output, which cannot carry its own failure.
[[noreturn]] void write_failed(const char* output_name) {
    if (!output_name) exit_process(1);
    fatal(msg_cannot_write, output_name);
}

// The options a user tries first, whole words that no one-letter option
// can be: "--help" and "--version" as GNU tools have them. Windows
// programs also take "/?", a name no Windows file can have.
bool is_help(const char* arg) {
#if defined(_WIN32)
    if (std::strcmp(arg, "/?") == 0) return true;
#endif
    return std::strcmp(arg, "--help") == 0;
}

}  // namespace

int run(int argc, char** argv) {
    const char* input_name = nullptr;
    const char* output_name = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (is_help(arg)) help_exit();
        if (std::strcmp(arg, "--version") == 0) version_exit();
        if (arg[0] == '-') {
            char opt = ascii_upper(arg[1]);
            if (opt == '?') usage_exit();
            if (opt != 'O') fatal(msg_bad_option, arg);
            output_name = arg + 2;
        } else if (!input_name) {
            input_name = arg;
        } else {
            fatal(msg_too_many_files);
        }
    }

    const bool in_place_run = in_place_wanted(input_name, output_name);
    // "-o" alone with standard input has no file to replace.
    if (!in_place_run && output_name && output_name[0] == '\0') output_name = nullptr;

    // The input first: one that cannot be opened leaves every output as it was.
    text_in plain_in;
    text_in* in = &plain_in;
    text_out file_out;
    text_out* out = std_out();
    const char* out_name = nullptr;
    if (in_place_run) {
        in_place_streams s = in_place_begin(input_name);
        in = s.in;
        out = s.out;
        out_name = s.temp_name;
    } else {
        text_in_open(in, input_name ? open_input(input_name) : os_stdin());
    }
    if (!in_place_run && output_name) {
        text_out_open(&file_out, open_output(output_name, in->h));
        exit_keep_output(&file_out);
        out = &file_out;
        out_name = output_name;
    }

    switch (convert_pass(in, out)) {
    case pass_status::done:
        break;
    case pass_status::read_failed:
        if (input_name) fatal(msg_cannot_read, input_name);
        fatal(msg_cannot_read_stdin);
    case pass_status::write_failed:
        write_failed(out_name);
    }

    if (in_place_run) {
        in_place_commit();
        return 0;
    }
    if (out == &file_out) {
        exit_keep_output(nullptr);
        if (!text_out_close(&file_out, false)) write_failed(out_name);
    } else if (!text_out_flush(out)) {
        write_failed(nullptr);
    }
    text_in_close(in);
    return 0;
}
