#include "cli/cli.h"
#include "convert/convert.h"
#include "platform/platform.h"

namespace {

// mode is "rt" or "wt", as the C library would have it.
os_handle open_file(const char* name, const char* mode) {
    os_handle h = mode[0] == 'r' ? os_open_read(name) : os_open_write(name);
    if (h == no_handle) fatal(msg_cannot_open, name);
    return h;
}

// A new temporary file, never one that exists or a link planted in its place.
os_handle open_temp_file(char* temp_name) {
    for (unsigned tries = 0; tries < 65536; ++tries) {
        if (!make_temp_name(temp_name)) break;
        os_handle h;
        switch (os_create_new(temp_name, &h)) {
        case create_status::created:
            return h;
        case create_status::name_taken:
            continue;  // taken since the name was made
        case create_status::failed:
            fatal(msg_cannot_open, temp_name);
        }
    }
    fatal(msg_no_temp_file);
}

[[noreturn]] void write_failed(const char* output_label) {
    // Standard output cannot carry its own failure.
    if (!output_label) exit_process(1);
    fatal(msg_cannot_write, output_label);
}

}  // namespace

void convert_stream(const char* input_name, const char* output_name, char* temp_name) {
    os_handle in_h = input_name ? open_file(input_name, "rt") : os_stdin();
    text_in in;
    text_in_open(&in, in_h);

    text_out file_out;
    text_out* out = std_out();
    const char* out_label = temp_name ? temp_name : output_name;
    if (temp_name) {
        text_out_open(&file_out, open_temp_file(temp_name), temp_name, true);
        out = &file_out;
    } else if (output_name) {
        text_out_open(&file_out, open_file(output_name, "wt"), output_name, false);
        out = &file_out;
    }

    switch (convert_pass(&in, out)) {
    case pass_status::done:
        break;
    case pass_status::read_failed:
        if (input_name) fatal(msg_cannot_read, input_name);
        fatal(msg_cannot_read_stdin);
    case pass_status::write_failed:
        write_failed(out_label);
    }

    if (out == &file_out) {
        bool ok = !temp_name || os_copy_mode(in_h, file_out.h);
        // The temporary file will replace the input: its bytes must be on disk first.
        if (!text_out_close(&file_out, temp_name != nullptr) || !ok) {
            if (temp_name) file_remove(temp_name);
            write_failed(out_label);
        }
    } else if (!text_out_flush(out)) {
        write_failed(nullptr);
    }
    text_in_close(&in);
}
