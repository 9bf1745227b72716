// The os_ primitives on Win32. Only the ANSI entry points are used: names are
// Shift_JIS bytes and must reach the system as they are.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0501  // Windows XP: nothing newer may be called
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"

// The C runtime must not expand "*.txt" or "-?" into file names: every
// argument arrives as typed. mingw-w64's start-up code reads this; some
// toolchains default it to on.
extern "C" {
int _dowildcard = 0;
}

namespace {

HANDLE handle_of(os_handle h) { return reinterpret_cast<HANDLE>(h); }
os_handle from_handle(HANDLE h) { return reinterpret_cast<os_handle>(h); }

// A console moves at most 64 KB in one ReadFile or WriteFile on older Windows.
const DWORD console_chunk = 0x4000;
// Keeps every count well inside a DWORD.
const DWORD max_chunk = 0x40000000;

bool is_directory_handle(HANDLE h) {
    if (GetFileType(h) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(h, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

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

void os_init() {
    // A run without a disk in the drive must fail, not wait on a dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

os_handle os_stdin() { return from_handle(GetStdHandle(STD_INPUT_HANDLE)); }
os_handle os_stdout() { return from_handle(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool os_is_terminal(os_handle h) {
    DWORD mode;
    return GetConsoleMode(handle_of(h), &mode) != 0;
}

os_handle os_open_read(const char* name) {
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return no_handle;
    // Windows refuses a directory without backup semantics; Wine may not.
    if (is_directory_handle(h)) {
        CloseHandle(h);
        return no_handle;
    }
    return from_handle(h);
}

os_handle os_open_write(const char* name) {
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? no_handle : from_handle(h);
}

create_status os_create_new(const char* name, os_handle* out) {
    // CREATE_NEW refuses any existing entry, a link included, and never follows one.
    // Shared for deletion: a failed run removes the new file while it is open.
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        *out = from_handle(h);
        return create_status::created;
    }
    DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return create_status::name_taken;
    // A directory of that name is reported as access denied.
    if (err == ERROR_ACCESS_DENIED && GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES)
        return create_status::name_taken;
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

bool os_close(os_handle h) {
    forget_type(handle_of(h));
    return CloseHandle(handle_of(h)) != 0;
}

bool os_copy_mode(os_handle, os_handle) { return true; }

void os_exit(int status) { ExitProcess(static_cast<UINT>(status)); }

bool file_exists(const char* name) {
    if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) return true;
    // An entry held open without sharing still exists.
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool file_remove(const char* name) { return DeleteFileA(name) != 0; }

bool same_file(const char* a, const char* b) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // No access asked for: only the identity is read, whatever the file's sharing.
    HANDLE ha = CreateFileA(a, 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (ha == INVALID_HANDLE_VALUE) return false;
    HANDLE hb = CreateFileA(b, 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool same = false;
    if (hb != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION ia, ib;
        // Both stay open while compared, so neither index can be reused meanwhile.
        same = GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib) &&
               ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
               ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
        CloseHandle(hb);
    }
    CloseHandle(ha);
    return same;
}

rename_status os_rename_noreplace(const char* from, const char* to) {
    // Neither MOVEFILE_REPLACE_EXISTING nor MOVEFILE_COPY_ALLOWED: the copy
    // to another volume is files.cpp's, made so no partial file shows.
    if (MoveFileExA(from, to, 0)) return rename_status::renamed;
    return GetLastError() == ERROR_NOT_SAME_DEVICE ? rename_status::other_volume
                                                   : rename_status::failed;
}
