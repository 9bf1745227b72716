// The os_ primitives on Win32. Only the ANSI entry points are used: names are
// Shift_JIS bytes and must reach the system as they are.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0501  // Windows XP: nothing newer may be called
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#ifdef TAGFERRY_WIN32_SEAM
// The test program tagferry_seam.exe only, whose build puts tests/windows/
// on the include path: Win32 answers that Wine does not give.
#include "win32_seam.h"
#endif

#include "platform/platform.h"

#include <cstdio>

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

// Takes the read-only flag off a file and returns its attributes as they
// were; INVALID_FILE_ATTRIBUTES when it had none to take off.
DWORD clear_read_only(const char* name) {
    DWORD attrs = GetFileAttributesA(name);
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_READONLY) || (attrs & FILE_ATTRIBUTE_DIRECTORY))
        return INVALID_FILE_ATTRIBUTES;
    if (!SetFileAttributesA(name, attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) return INVALID_FILE_ATTRIBUTES;
    return attrs;
}

// Every other opener may read, write and delete meanwhile.
const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A file's attributes that go by name: read-only, hidden, system and archive.
const DWORD carried_attributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

DWORD file_flags(const char* name) {
    DWORD attrs = GetFileAttributesA(name);
    return attrs == INVALID_FILE_ATTRIBUTES ? 0 : attrs & carried_attributes;
}

// Set only where they change: Wine makes a call that changes nothing a
// chmod too, which can widen the mode by the umask (0644 to 0664 under 002).
bool file_set_flags(const char* name, DWORD flags) {
    const DWORD keep = flags & carried_attributes;
    const DWORD now = GetFileAttributesA(name);
    if (now != INVALID_FILE_ATTRIBUTES && (now & carried_attributes) == keep) return true;
    return SetFileAttributesA(name, keep ? keep : FILE_ATTRIBUTE_NORMAL) != 0;
}

// Wine, which maps a DACL to Unix permission bits that give the owning
// group whatever the owner has (0600 would become 0660), and a null one to 0777.
bool under_wine() {
    static const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// Windows refuses to move or remove a file that another process holds open
// even for a moment: a run waiting for its turn reading the file's
// identity, a virus scanner or an indexer looking at a new file. Such a
// refusal is waited out, for a second at most; true when it is worth
// trying again.
bool wait_if_busy(DWORD err, int tries) {
    const int most = 50;
    if (tries >= most) return false;
    if (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED && err != ERROR_LOCK_VIOLATION) return false;
    Sleep(20);
    return true;
}

// What a failed move or link reports.
move_status move_failure(DWORD err) {
    switch (err) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return move_status::name_taken;
    case ERROR_NOT_SAME_DEVICE:
        return move_status::other_volume;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return move_status::absent;
    default:
        return move_status::failed;
    }
}

// A file's identity: its volume and index. Wine numbers files by their
// Unix inode and gives every Unix file system under Z: one volume serial,
// so two files there may share one: taken as one file all the same, as the
// safe mistake (an in-place run with a backup, against an emptied input).
// Size and times are no part of it: read from two handles at two moments,
// a file being written would differ from itself.
struct identity {
    bool has_volume;
    DWORD volume;
    ULONGLONG index;
};

// As ntdll gives it (FileInternalInformation), without the volume: Wine
// answers GetFileInformationByHandle on a handle inherited from a Linux
// parent with ERROR_INVALID_HANDLE, yet gives this. The call is there since
// Windows NT 4, looked up all the same.
bool identity_from_ntdll(HANDLE h, identity* id) {
    typedef LONG(WINAPI * query_fn)(HANDLE, void*, void*, ULONG, ULONG);
    static const query_fn query = reinterpret_cast<query_fn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationFile")));
    if (!query) return false;
    struct {
        void* status;
        ULONG_PTR information;
    } io;
    LARGE_INTEGER internal;
    const ULONG internal_class = 6;
    if (query(h, &io, &internal, sizeof internal, internal_class) != 0) return false;
    *id = {false, 0, static_cast<ULONGLONG>(internal.QuadPart)};
    return true;
}

bool identity_of(HANDLE h, identity* id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return identity_from_ntdll(h, id);
    *id = {true, info.dwVolumeSerialNumber, static_cast<ULONGLONG>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    return true;
}

// Volume serial and file index: one file over time, whatever is written
// to it meanwhile (the lock's name, a run's turn).
bool same_id(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// Two open handles on one disk file: the index agrees, and the volume
// serial where both give one.
bool same_open_file(HANDLE a, HANDLE b) {
    identity ia, ib;
    return GetFileType(a) == FILE_TYPE_DISK && GetFileType(b) == FILE_TYPE_DISK && identity_of(a, &ia) &&
           identity_of(b, &ib) && ia.index == ib.index && (!ia.has_volume || !ib.has_volume || ia.volume == ib.volume);
}

bool same_identity(HANDLE a, const char* name) {
    // No access asked for: only the identity is read, whatever the file's sharing.
    HANDLE hb = CreateFileA(name, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hb == INVALID_HANDLE_VALUE) return false;
    // Both stay open while compared, so neither index can be reused meanwhile.
    const bool same = same_open_file(a, hb);
    CloseHandle(hb);
    return same;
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

// Taken by the main thread across what an interrupt must not cut in two,
// and by the console handler's thread for good.
CRITICAL_SECTION g_interrupts;
bool g_interrupts_ready = false;
// A console event came: the run ends with status 1, whichever thread ends it.
volatile LONG g_event_came = 0;

// A closed handle's value may come back for another file.
void forget_type(HANDLE h) {
    for (int i = 0; i < g_type_count; ++i) {
        if (g_types[i].h == h) {
            g_types[i] = g_types[--g_type_count];
            return;
        }
    }
}

// Ends the run on a console event: the interrupt handler's, if any, first.
BOOL WINAPI on_console_event(DWORD event);

}  // namespace

void os_init() {
    InitializeCriticalSection(&g_interrupts);
    g_interrupts_ready = true;
    // In every mode, from the start: Wine's own handling of an interrupt
    // would end the run with status 0.
    (void)SetConsoleCtrlHandler(on_console_event, TRUE);
    // A run without a disk in the drive must fail, not wait on a dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

os_handle os_stdin() { return from_handle(GetStdHandle(STD_INPUT_HANDLE)); }
os_handle os_stdout() {
    // A process started without a standard output has a failed one.
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    return h == nullptr || h == INVALID_HANDLE_VALUE ? no_handle : from_handle(h);
}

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

os_handle os_open_write(const char* name, os_handle reading) {
    // Emptied only once it is known not to be the file that is read.
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return no_handle;
    if (GetFileType(h) != FILE_TYPE_DISK) return from_handle(h);
    DWORD err = ERROR_SUCCESS;
    if (reading != no_handle && same_open_file(handle_of(reading), h)) {
        err = ERROR_SHARING_VIOLATION;
    } else if (!SetEndOfFile(h)) {
        err = GetLastError();
    }
    if (err == ERROR_SUCCESS) return from_handle(h);
    CloseHandle(h);
    SetLastError(err);
    return no_handle;
}

namespace {

// The name of the mutex that is a file's lock, after its identity.
void lock_name(const BY_HANDLE_FILE_INFORMATION& file, char* buf, size_t size) {
    (void)std::snprintf(buf, size, "Local\\tagferry %08lx %08lx%08lx", file.dwVolumeSerialNumber,
                        file.nFileIndexHigh, file.nFileIndexLow);
}

bool is_file(const BY_HANDLE_FILE_INFORMATION& info, const os_file_id& id) {
    return info.dwVolumeSerialNumber == id.volume &&
           ((static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) == id.index;
}

// The identity of the file under a name, links followed; false when there is none.
bool name_info(const char* name, BY_HANDLE_FILE_INFORMATION* info, DWORD flags = 0) {
    HANDLE h = CreateFileA(name, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return known;
}

}  // namespace

open_status os_open_locked(const char* name, os_handle* out, os_handle* lock) {
    for (;;) {
        // Shared for deletion: a run waiting for its turn must not keep the
        // run before from moving the file's names.
        // The run before looks for other handles with one shared with no
        // one (os_may_replace), for a moment: that is waited out.
        HANDLE h;
        for (int tries = 0;; ++tries) {
            h = CreateFileA(name, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            const DWORD err = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
            if (err != ERROR_SHARING_VIOLATION || !wait_if_busy(err, tries)) break;
        }
        if (h == INVALID_HANDLE_VALUE) return open_status::failed;
        BY_HANDLE_FILE_INFORMATION held;
        if (GetFileType(h) != FILE_TYPE_DISK) {
            CloseHandle(h);
            return open_status::not_regular;  // a device: NUL, CON, COM1
        }
        if (!GetFileInformationByHandle(h, &held) || (held.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            CloseHandle(h);
            return open_status::failed;
        }
        // The lock is a mutex named after the file's identity, which the
        // system abandons to the next waiter when its owner dies. No handle on
        // the file stays open meanwhile: Windows would not let the run before
        // replace a file that is open.
        CloseHandle(h);
        char mutex_name[64];
        lock_name(held, mutex_name, sizeof mutex_name);
        HANDLE m = CreateMutexA(nullptr, FALSE, mutex_name);
        if (m != nullptr && WaitForSingleObject(m, INFINITE) == WAIT_FAILED) {
            CloseHandle(m);
            m = nullptr;
        }
        h = CreateFileA(name, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        BY_HANDLE_FILE_INFORMATION now;
        if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &now) && same_id(now, held)) {
            *out = from_handle(h);
            *lock = m == nullptr ? no_handle : from_handle(m);
            return open_status::opened;
        }
        // The run before put another file under the name: its turn is that one's.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (m != nullptr) {
            ReleaseMutex(m);
            CloseHandle(m);
        }
    }
}

void os_unlock(os_handle lock) {
    if (lock == no_handle) return;
    ReleaseMutex(handle_of(lock));
    CloseHandle(handle_of(lock));
}

namespace {

// Under Wine an empty DACL (mode 0000), and then what clearing the
// read-only flag gives through the handle: the owner's read and write,
// 0600, never more, whatever the umask.
void wine_owner_only(HANDLE h) {
    typedef LONG(WINAPI * set_fn)(HANDLE, void*, void*, ULONG, ULONG);
    static const set_fn set = reinterpret_cast<set_fn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtSetInformationFile")));
    if (!set) return;
    struct {
        void* status;
        ULONG_PTR information;
    } io;
    struct {
        LARGE_INTEGER created, accessed, written, changed;  // 0: left as they are
        ULONG attributes;
    } basic = {};
    basic.attributes = FILE_ATTRIBUTE_NORMAL;
    const ULONG basic_class = 4;
    (void)set(h, &io, &basic, sizeof basic, basic_class);  // else it stays 0000: narrower still
}

// A DACL for the process's user alone, inheriting nothing, as a new file's
// 0600 on POSIX; null when the user cannot be known (the folder's rules then).
// Under Wine an empty one (wine_owner_only).
SECURITY_ATTRIBUTES* owner_only() {
    static SECURITY_ATTRIBUTES sa;
    static SECURITY_DESCRIPTOR sd;
    static unsigned char user[256], acl[256];
    static int state = 0;  // 0: not tried, 1: made, 2: cannot be
    if (state == 0) {
        state = 2;
        HANDLE token;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            DWORD len = 0;
            BOOL known = GetTokenInformation(token, TokenUser, user, sizeof user, &len);
            CloseHandle(token);
            PSID sid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
            PACL a = reinterpret_cast<PACL>(acl);
            if (known && InitializeAcl(a, sizeof acl, ACL_REVISION) &&
                (under_wine() || AddAccessAllowedAce(a, ACL_REVISION, FILE_ALL_ACCESS, sid)) &&
                InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
                SetSecurityDescriptorDacl(&sd, TRUE, a, FALSE) &&
                SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
                sa = {sizeof sa, &sd, FALSE};
                state = 1;
            }
        }
    }
    return state == 1 ? &sa : nullptr;
}

}  // namespace

bool os_handle_id(os_handle h, os_file_id* id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle_of(h), &info)) return false;
    *id = {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

bool os_names_file(const char* name, const os_file_id& id) {
    BY_HANDLE_FILE_INFORMATION info;
    return name_info(name, &info) && is_file(info, id);
}

os_handle os_lock_also(const char* name, const char* by, const os_file_id& held) {
    // As on POSIX: a run waits only where the chain of waits goes on to ever
    // longer names in one folder (Wine shows no symbolic link, so there it
    // waits through one).
    const DWORD input_attrs = GetFileAttributesA(by);
    const bool plain_input = input_attrs != INVALID_FILE_ATTRIBUTES && !(input_attrs & FILE_ATTRIBUTE_REPARSE_POINT);
    for (;;) {
        BY_HANDLE_FILE_INFORMATION file, now;
        const DWORD attrs = GetFileAttributesA(name);
        if (attrs == INVALID_FILE_ATTRIBUTES || !name_info(name, &file) ||
            (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || is_file(file, held))
            return no_handle;
        const bool may_wait = plain_input && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT) && file.nNumberOfLinks == 1;
        char mutex_name[64];
        lock_name(file, mutex_name, sizeof mutex_name);
        HANDLE m = CreateMutexA(nullptr, FALSE, mutex_name);
        if (m == nullptr) return no_handle;
        const DWORD waited = WaitForSingleObject(m, may_wait ? INFINITE : 0);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            CloseHandle(m);
            return no_handle;
        }
        if (name_info(name, &now) && same_id(now, file)) return from_handle(m);
        ReleaseMutex(m);
        CloseHandle(m);
    }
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

bool os_copy_owner_mode(os_handle from, os_handle to) {
    // The input's DACL as it is: its own rules, those it inherited from the
    // folder that the converted file moves into, and whether it inherits.
    // Set as given, not through SetSecurityInfo, which would take inherited
    // rules from the temporary file's own folder. An ACL is at most 64 KiB.
    // Wine would widen the file's bits to the owner's for the group: it
    // keeps its owner-only 0600 (os_create_new), read-only where the input is.
    if (under_wine()) return true;
    static unsigned char sd[0x10000 + 64];
    DWORD need = 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // Where the rules cannot be read or given (FAT holds none, a share may
    // refuse), the file keeps those it was made with, its owner's alone:
    // never more than the input grants. No DACL or a null one: no rules to
    // carry, and none to grant everyone.
    if (GetKernelObjectSecurity(handle_of(from), DACL_SECURITY_INFORMATION, sd, sizeof sd, &need) &&
        GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) && present && dacl) {
        (void)SetKernelObjectSecurity(handle_of(to), DACL_SECURITY_INFORMATION, sd);
    }
    return true;
}

namespace {

void (*g_on_interrupt)() = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    g_event_came = 1;
    // Never left: the process ends before the main thread may hold again.
    EnterCriticalSection(&g_interrupts);
    if (g_on_interrupt) g_on_interrupt();
    ExitProcess(1);
}

}  // namespace

// The console handler is there from os_init on.
void os_on_interrupt(void (*handler)()) { g_on_interrupt = handler; }

void os_hold_interrupts() {
    if (g_interrupts_ready) EnterCriticalSection(&g_interrupts);
}

void os_release_interrupts() {
    if (g_interrupts_ready) LeaveCriticalSection(&g_interrupts);
}

void os_exit(int status) {
    // Not while the console handler undoes the replacement: it ends the process itself.
    os_hold_interrupts();
    ExitProcess(g_event_came ? 1 : static_cast<UINT>(status));
}

unsigned long os_process_id() { return GetCurrentProcessId(); }

int os_last_error() { return static_cast<int>(GetLastError()); }

void os_set_last_error(int error) { SetLastError(static_cast<DWORD>(error)); }

bool file_remove(const char* name, const char* other_name) {
    // Read before the flag comes off: a second name shares it.
    const DWORD other_flags = other_name ? file_flags(other_name) : 0;
    bool cleared = false;
    bool removed = false;
    for (int tries = 0;; ++tries) {
        if (DeleteFileA(name)) {
            removed = true;
            break;
        }
        DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            removed = true;
            break;
        }
        if (clear_read_only(name) != INVALID_FILE_ATTRIBUTES) {
            cleared = true;
            if (DeleteFileA(name)) {
                removed = true;
                break;
            }
            err = GetLastError();
        }
        if (!wait_if_busy(err, tries)) break;
    }
    if (cleared && other_name) (void)file_set_flags(other_name, other_flags);  // nothing more to do if not
    return removed;
}

namespace {

// Asks for what a rename asks for, sharing as given, and gives it back at
// once; a refusal by sharing is waited out for a second. Any other failure
// is the moves' own to tell.
bool opens_for_rename(const char* name, DWORD share) {
    for (int tries = 0;; ++tries) {
        HANDLE h = CreateFileA(name, DELETE, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return true;
        }
        DWORD err = GetLastError();
        if (err != ERROR_SHARING_VIOLATION) return true;
        if (!wait_if_busy(err, tries)) return false;
    }
}

// Shared with no one, it opens only while no other handle is open on the
// file: what MoveFileEx needs to replace the file's name.
bool may_replace(const char* name) { return opens_for_rename(name, 0); }

}  // namespace

bool os_may_move(const char* name) {
    return opens_for_rename(name, share_all);
}

bool os_may_replace(const char* name, os_handle* own) {
    if (*own == no_handle) return may_replace(name);
    // The run's own handle would keep the look from ever opening; the file
    // is held by the lock's mutex meanwhile, not by this handle.
    CloseHandle(handle_of(*own));
    const bool may = may_replace(name);
    HANDLE h = CreateFileA(name, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    *own = h == INVALID_HANDLE_VALUE ? no_handle : from_handle(h);
    return may;
}

bool is_directory(const char* name) {
    DWORD attrs = GetFileAttributesA(name);
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           !(attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool os_same_name_folded(const char*, const char*) { return true; }

bool os_name_fits(const char* name) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(name, sizeof full, full, nullptr);
    // The ANSI call refuses a name of MAX_PATH itself; any other name it
    // cannot make full is the later calls' own to refuse.
    if (n == 0 ? GetLastError() != ERROR_FILENAME_EXCED_RANGE : n < sizeof full) return true;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
}

bool same_file(const char* a, const char* b) {
    HANDLE ha = CreateFileA(a, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (ha == INVALID_HANDLE_VALUE) return false;
    bool same = same_identity(ha, b);
    CloseHandle(ha);
    return same;
}

bool same_entry(const char* a, const char* b) {
    // A link is opened itself, where the system shows it (Wine does not).
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return name_info(a, &ia, FILE_FLAG_OPEN_REPARSE_POINT) && name_info(b, &ib, FILE_FLAG_OPEN_REPARSE_POINT) &&
           same_id(ia, ib);
}

move_status os_rename_new(const char* from, const char* to) {
    // Neither MOVEFILE_REPLACE_EXISTING nor MOVEFILE_COPY_ALLOWED: the copy
    // to another volume is file_copy_new's, made so no partial file shows.
    if (MoveFileExA(from, to, 0)) return move_status::done;
    return move_failure(GetLastError());
}

namespace {

bool rename_over(const char* from, const char* to) {
    for (int tries = 0;; ++tries) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
        DWORD err = GetLastError();
        // A read-only file is replaced like any other, as on POSIX.
        DWORD attrs = clear_read_only(to);
        if (attrs != INVALID_FILE_ATTRIBUTES) {
            if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
            err = GetLastError();
            (void)SetFileAttributesA(to, attrs);  // as it was; nothing more to do if not
        }
        if (!wait_if_busy(err, tries)) return false;
    }
}

}  // namespace

// Nothing more to do where the attributes cannot be set back.
bool os_rename_over(const char* from, const char* to, const char* other_name) {
    // Read before the flag comes off: a second name of the file replaced shares it.
    const DWORD flags = other_name ? file_flags(other_name) : 0;
    if (!rename_over(from, to)) return false;
    if (other_name) (void)file_set_flags(other_name, flags);
    return true;
}

bool os_put_in_place(const char* from, const char* to, const char* also_carry) {
    const DWORD flags = file_flags(to);
    if (!rename_over(from, to)) return false;
    (void)file_set_flags(to, flags);
    if (also_carry) (void)file_set_flags(also_carry, flags);
    return true;
}

move_status os_link_new(const char* existing, const char* new_name) {
    if (CreateHardLinkA(new_name, existing, nullptr)) return move_status::done;
    DWORD err = GetLastError();
    // FAT and other volumes without links.
    if (err == ERROR_INVALID_FUNCTION || err == ERROR_NOT_SUPPORTED || err == ERROR_CALL_NOT_IMPLEMENTED)
        return move_status::unsupported;
    return move_failure(err);
}

move_status os_link_held(os_handle, const char* name, const char* new_name) {
    // A link is made of a name only: the caller checks afterwards that the
    // name still designates the file it holds.
    return os_link_new(name, new_name);
}

os_charset os_user_charset() {
    // Where no console is attached, the text goes where the ANSI code page is read.
    UINT cp = GetConsoleOutputCP();
    if (cp == 0) cp = GetACP();
    return cp == 932 ? os_charset::sjis : os_charset::ascii;
}
