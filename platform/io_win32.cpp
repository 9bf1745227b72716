// Byte I/O on handles, and the start-up that keeps it sound.
#include "platform/win32.h"

#include <cstdio>

// The C runtime must not expand "*.txt" or "-?" into file names: every
// argument arrives as typed. mingw-w64's start-up code reads this; some
// toolchains default it to on.
extern "C" {
int _dowildcard = 0;
}

using namespace win32_os;

namespace {

// A console moves at most 64 KB in one ReadFile or WriteFile on older Windows.
const DWORD console_chunk = 0x4000;
// Keeps every count well inside a DWORD.
const DWORD max_chunk = 0x40000000;

// GetFileType is a system call on Windows, and a round trip to the server
// under Wine: a handle is asked once, and the answer kept until it is closed.
struct known_type {
    HANDLE h;
    DWORD type;
};
known_type g_types[8];
int g_type_count = 0;

DWORD file_type(HANDLE h) {
    for (int i = 0; i < g_type_count; ++i) {
        if (g_types[i].h == h) return g_types[i].type;
    }
    DWORD type = GetFileType(h);
    if (g_type_count < 8) g_types[g_type_count++] = {h, type};
    return type;
}

// A closed handle's value may come back for another file.
void forget_type(HANDLE h) {
    for (int i = 0; i < g_type_count; ++i) {
        if (g_types[i].h == h) {
            g_types[i] = g_types[--g_type_count];
            return;
        }
    }
}

}  // namespace

void win32_os::tell_directory(const char* name) {
    if (GetLastError() != ERROR_ACCESS_DENIED) return;
    const DWORD attrs = GetFileAttributesA(name);
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) SetLastError(ERROR_DIRECTORY_NOT_SUPPORTED);
    else SetLastError(ERROR_ACCESS_DENIED);
}

void os_init() {
    interrupts_init();
    // A run without a disk in the drive must fail, not wait on a dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

os_handle os_stdin() { return from_handle(GetStdHandle(STD_INPUT_HANDLE)); }
os_handle os_stderr() {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    return h == nullptr || h == INVALID_HANDLE_VALUE ? no_handle : from_handle(h);
}
os_handle os_stdout() {
    // A process started without a standard output has a failed one.
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    return h == nullptr || h == INVALID_HANDLE_VALUE ? no_handle : from_handle(h);
}

bool os_is_terminal(os_handle h) {
    DWORD mode;
    return GetConsoleMode(handle_of(h), &mode) != 0;
}

bool os_may_wait(os_handle h) {
    DWORD type = file_type(handle_of(h));
    return type == FILE_TYPE_PIPE || (type == FILE_TYPE_CHAR && os_is_terminal(h));
}

bool os_read_would_wait(os_handle h) {
    // A console: its user types the next line.
    if (file_type(handle_of(h)) != FILE_TYPE_PIPE) return true;
    DWORD avail = 0;
    // Where the pipe cannot be asked (Wine's pipes from Linux), what came is
    // written out before each read, as if it would wait.
    return !PeekNamedPipe(handle_of(h), nullptr, 0, nullptr, &avail, nullptr) || avail == 0;
}

// A pipe's size is its creator's to choose.
void os_grow_pipe(os_handle, size_t) {}

os_handle os_open_read(const char* name) {
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        tell_directory(name);
        return no_handle;
    }
    // Windows refuses a directory without backup semantics; Wine may not.
    if (is_directory_handle(h)) {
        CloseHandle(h);
        SetLastError(ERROR_DIRECTORY_NOT_SUPPORTED);
        return no_handle;
    }
    return from_handle(h);
}

os_handle os_open_write(const char* name, os_handle reading, bool* is_read) {
    // Emptied only once it is known not to be the file that is read.
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        tell_directory(name);
        return no_handle;
    }
    SetLastError(ERROR_SUCCESS);
    const DWORD type = GetFileType(h);
    // A file whose kind cannot be told may be the one that is read: it is
    // neither emptied nor written.
    DWORD err = type == FILE_TYPE_UNKNOWN ? GetLastError() : ERROR_SUCCESS;
    if (err == ERROR_SUCCESS && type != FILE_TYPE_DISK) return from_handle(h);
    const sameness read = err != ERROR_SUCCESS || reading == no_handle ? sameness::other
                                                                       : open_file_sameness(handle_of(reading), h);
    if (read == sameness::same) {
        if (is_read) *is_read = true;
        err = ERROR_SHARING_VIOLATION;
    } else if (read == sameness::unknown) {
        err = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_GEN_FAILURE;  // it may be the input
    } else if (err == ERROR_SUCCESS && !SetEndOfFile(h)) {
        err = GetLastError();
    }
    if (err == ERROR_SUCCESS) return from_handle(h);
    CloseHandle(h);
    SetLastError(err);
    return no_handle;
}

create_status os_create_new(const char* name, os_handle* out) {
    // CREATE_NEW refuses any existing entry, a link included, and never follows one.
    // Shared for deletion: a failed run removes the new file while it is open.
    // Its owner's alone until os_copy_owner_mode gives it the input's rules,
    // which WRITE_DAC lets it set.
    HANDLE h = CreateFileA(name, GENERIC_WRITE | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_DELETE, owner_only(),
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        if (under_wine()) wine_owner_only(h);
        *out = from_handle(h);
        return create_status::created;
    }
    DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return create_status::name_taken;
    // A directory of that name is reported as access denied.
    if (err == ERROR_ACCESS_DENIED && GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES)
        return create_status::name_taken;
    if (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT) {
        SetLastError(err);
        return create_status::refused;
    }
    SetLastError(err);
    return create_status::failed;
}

long os_read(os_handle h, void* buf, size_t n) {
    // Fits a long on every target, a 32-bit one included.
    DWORD want = n > max_chunk ? max_chunk : static_cast<DWORD>(n);
    if (want > console_chunk && file_type(handle_of(h)) == FILE_TYPE_CHAR) want = console_chunk;
    DWORD got = 0;
    if (ReadFile(handle_of(h), buf, want, &got, nullptr)) return static_cast<long>(got);
    DWORD err = GetLastError();
    // The writer closed its end of the pipe: that is the end of the input.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return 0;
    return -1;
}

bool os_write(os_handle h, const void* buf, size_t n) {
    const char* p = static_cast<const char*>(buf);
    DWORD chunk = max_chunk;
    if (n > console_chunk && file_type(handle_of(h)) == FILE_TYPE_CHAR) chunk = console_chunk;
    while (n > 0) {
        DWORD want = n > chunk ? chunk : static_cast<DWORD>(n);
        DWORD put = 0;
        // A closed pipe fails here (ERROR_NO_DATA): no signal on Win32.
        if (!WriteFile(handle_of(h), p, want, &put, nullptr) || put == 0) return false;
        p += put;
        n -= put;
    }
    return true;
}

// No gathering write suits a pipe or a console on Win32: one write a span.
// So spans are few and long: shorter runs are copied into the buffer.
size_t os_span_min(os_handle) { return 0x10000; }

bool os_write_spans(os_handle h, const byte_span* spans, int count) {
    for (int i = 0; i < count; ++i) {
        if (!os_write(h, spans[i].p, spans[i].n)) return false;
    }
    return true;
}

bool os_sync(os_handle h) {
    if (FlushFileBuffers(handle_of(h))) return true;
    // Only a disk file has buffers to lose.
    return file_type(handle_of(h)) != FILE_TYPE_DISK;
}

bool os_rewind(os_handle h) {
    LONG high = 0;
    return SetFilePointer(handle_of(h), 0, &high, FILE_BEGIN) == 0;
}

bool os_close(os_handle h) {
    forget_type(handle_of(h));
    return CloseHandle(handle_of(h)) != 0;
}

int os_last_error() { return static_cast<int>(GetLastError()); }

void os_set_last_error(int error) { SetLastError(static_cast<DWORD>(error)); }
