// Why a call failed, in kinds that both systems share, so that the program
// can say the same reason in words of its own on either (errors_posix.cpp,
// errors_win32.cpp).
#pragma once

#include <cstddef>

enum class os_reason {
    other,  // none of these: os_error_text has the system's words
    no_such_file,
    not_directory,
    is_directory,
    permission,
    not_permitted,
    no_space,
    quota,
    too_large,
    read_only,
    io,
    exists,
    busy,
    in_use,  // Windows: another program holds the file (a sharing or lock violation)
    name_too_long,
    cross_device,
    broken_pipe,
    bad_handle,
    too_many_open,
    no_memory,
    loop,
    invalid,
    not_supported,
};
// The system's code for a name longer than any it opens (ENAMETOOLONG,
// ERROR_FILENAME_EXCED_RANGE), for a name refused before the system sees it.
extern const int os_error_name_too_long;
// The kind of a code of os_last_error; async-signal-safe.
os_reason os_reason_of(int error);
// The system's own words for the code, in English, without a final period
// or line end, always terminated within size bytes.
void os_error_text(int error, char* buf, size_t size);
