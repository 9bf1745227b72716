// The kinds of GetLastError's codes, and FormatMessage's English words for
// the others.
#include "platform/win32.h"

#include <cstdio>

// Not in every SDK's headers.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif
#ifndef ERROR_CANT_RESOLVE_FILENAME
#define ERROR_CANT_RESOLVE_FILENAME 1921L
#endif

const int os_error_name_too_long = ERROR_FILENAME_EXCED_RANGE;

os_reason os_reason_of(int error) {
    switch (static_cast<DWORD>(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return os_reason::no_such_file;
    case ERROR_DIRECTORY:
    case ERROR_DIRECTORY_NOT_SUPPORTED: return os_reason::is_directory;
    case ERROR_ACCESS_DENIED: return os_reason::permission;
    case ERROR_PRIVILEGE_NOT_HELD: return os_reason::not_permitted;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return os_reason::no_space;
    case ERROR_DISK_QUOTA_EXCEEDED: return os_reason::quota;
    case ERROR_FILE_TOO_LARGE: return os_reason::too_large;
    case ERROR_WRITE_PROTECT: return os_reason::read_only;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: return os_reason::io;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return os_reason::exists;
    case ERROR_BUSY: return os_reason::busy;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return os_reason::in_use;
    case ERROR_FILENAME_EXCED_RANGE: return os_reason::name_too_long;
    case ERROR_NOT_SAME_DEVICE: return os_reason::cross_device;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: return os_reason::broken_pipe;
    case ERROR_INVALID_HANDLE: return os_reason::bad_handle;
    case ERROR_TOO_MANY_OPEN_FILES: return os_reason::too_many_open;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return os_reason::no_memory;
    case ERROR_CANT_RESOLVE_FILENAME: return os_reason::loop;
    case ERROR_INVALID_PARAMETER: return os_reason::invalid;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED: return os_reason::not_supported;
    default: return os_reason::other;
    }
}

void os_error_text(int error, char* buf, size_t size) {
    if (size == 0) return;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buf,
                             static_cast<DWORD>(size), nullptr);
    // Windows without its English texts, or a code it has no words for.
    if (n == 0) {
        (void)std::snprintf(buf, size, "system error %d", error);
        return;
    }
    // The words end with a period and CR LF.
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' ' || buf[n - 1] == '.')) --n;
    buf[n] = '\0';
}
