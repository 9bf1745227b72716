#include "cli/cli.h"
#include "cli/in_place.h"
#include "convert/convert.h"
#include "text/text_stream.h"

#include <cstring>

namespace {

[[noreturn]] void cannot_open(const char* name, int error) {
    fatal(msg_cannot_open, name, {why::cannot_open, error, name});
}

os_handle open_input(const char* name) {
    os_handle h = os_open_read(name);
    if (h == no_handle) cannot_open(name, os_last_error());
    return h;
}

// Never the file that `reading` reads: opening it so would empty it before
// it is read.
os_handle open_output(const char* name, os_handle reading) {
    bool is_input = false;
    os_handle h = os_open_write(name, reading, &is_input);
    if (h == no_handle && is_input) fatal(msg_cannot_open, name, {why::same_as_input, 0, name});
    if (h == no_handle) cannot_open(name, os_last_error());
    return h;
}

// output_name null: standard output, which cannot carry its own failure.
// in_place_input: the input whose converted text failed to be written.
[[noreturn]] void write_failed(const char* output_name, const char* in_place_input, int error) {
    if (!output_name) std_out_failed(error);
    if (in_place_input) fatal(msg_cannot_write, output_name, {why::write_temp, error, in_place_input, output_name});
    fatal(msg_cannot_write, output_name, {why::cannot_write, error, output_name});
}

[[noreturn]] void read_failed(const char* input_name, int error) {
    if (input_name) fatal(msg_cannot_read, input_name, {why::cannot_read, error, input_name});
    fatal(msg_cannot_read_stdin, nullptr, {why::read_stdin, error, nullptr});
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
            if (opt != 'O') fatal(msg_bad_option, arg, {why::bad_option, 0, arg});
            output_name = arg + 2;
        } else if (!input_name) {
            input_name = arg;
        } else {
            fatal(msg_too_many_files, nullptr, {why::extra_name, 0, arg});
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
        replace_streams s = in_place_begin(input_name);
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

    const char* in_place_input = in_place_run ? input_name : nullptr;
    switch (convert_pass(in, out)) {
    case pass_status::done:
        break;
    case pass_status::read_failed:
        read_failed(input_name, os_last_error());
    case pass_status::write_failed:
        write_failed(out_name, in_place_input, os_last_error());
    }

    if (in_place_run) {
        in_place_commit();
        return 0;
    }
    if (out == &file_out) {
        exit_keep_output(nullptr);
        if (!text_out_close(&file_out, false)) write_failed(out_name, nullptr, os_last_error());
    } else if (!text_out_flush(out)) {
        write_failed(nullptr, nullptr, os_last_error());
    }
    text_in_close(in);
    return 0;
}
