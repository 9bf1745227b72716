#include "cli/cli.h"
#include "convert/convert.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The converted text in temp_name takes the input's place; the previous text
// is kept under the input name with ".bak" appended. Whatever fails, the input
// name holds either the previous text or the converted one.
void replace_input(const char* input_name, const char* temp_name) {
    size_t size = std::strlen(input_name) + 16;
    char* backup = static_cast<char*>(std::calloc(size, 1));
    if (!backup) {
        file_remove(temp_name);
        fatal(msg_cannot_rename, temp_name, input_name);
    }
    (void)std::snprintf(backup, size, "%s.bak", input_name);  // sized for it
    // A backup that will not go makes the next rename fail, which is reported.
    file_remove(backup);
    if (!file_rename(input_name, backup)) {
        file_remove(temp_name);
        fatal(msg_cannot_rename, input_name, backup);
    }
    if (!file_rename(temp_name, input_name)) {
        file_rename(backup, input_name);
        file_remove(temp_name);
        fatal(msg_cannot_rename, temp_name, input_name);
    }
    std::free(backup);
}

}  // namespace

int run(int argc, char** argv) {
    const char* input_name = nullptr;
    const char* output_name = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-') {
            char opt = arg[1];
            if (opt >= 'a' && opt <= 'z') opt = static_cast<char>(opt - 'a' + 'A');
            if (opt == '?') usage_exit();
            if (opt != 'O') fatal(msg_bad_option, arg);
            output_name = arg + 2;
        } else if (!input_name) {
            input_name = arg;
        } else {
            fatal(msg_too_many_files);
        }
    }

    // The output is the input itself, by its name or by any other name of the
    // same file: opening it for writing would empty it before it is read.
    bool in_place = input_name && output_name &&
                    (output_name[0] == '\0' || names_equal(input_name, output_name) ||
                     same_file(input_name, output_name));
    // "-o" alone with standard input has no file to replace.
    if (output_name && output_name[0] == '\0' && !input_name) output_name = nullptr;

    char temp_name[16] = "";
    if (in_place) {
        convert_stream(input_name, nullptr, temp_name);
        replace_input(input_name, temp_name);
    } else {
        convert_stream(input_name, output_name, nullptr);
    }
    return 0;
}
