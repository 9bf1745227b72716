// The wrappers behind win32_seam.h: the fault table, read once from
// TAGFERRY_WIN32_FAULT by the reader of fault_language.h, and the names that
// handles were opened by. Only this file calls the system's own functions
// of those names.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0501
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#define TAGFERRY_WIN32_SEAM_WRAPPERS
#include "win32_seam.h"

#include "fault_language.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

namespace {

#define TAGFERRY_SEAM_NAME(kind, acts, ret, name, params, args, fail, subject) #name,
const char* const g_calls[] = {TAGFERRY_WIN32_CALLS(TAGFERRY_SEAM_NAME)};
#undef TAGFERRY_SEAM_NAME
#define fails (FAULT_ACTS(fault_error) | FAULT_ACTS(fault_pause) | FAULT_ACTS(fault_ctrl))
#define answers FAULT_ACTS(fault_answer)
#define counted 0u
#define TAGFERRY_SEAM_ACTS(kind, acts, ret, name, params, args, fail, subject) acts,
const unsigned g_call_actions[] = {TAGFERRY_WIN32_CALLS(TAGFERRY_SEAM_ACTS)};
#undef TAGFERRY_SEAM_ACTS
#undef fails
#undef answers
#undef counted

#define ERR(name) {#name, name}
const fault_word g_errors[] = {
    ERR(ERROR_ACCESS_DENIED),   ERR(ERROR_ALREADY_EXISTS),     ERR(ERROR_BROKEN_PIPE),
    ERR(ERROR_CALL_NOT_IMPLEMENTED), ERR(ERROR_CRC),           ERR(ERROR_DISK_FULL),
    ERR(ERROR_FILE_EXISTS),     ERR(ERROR_FILE_NOT_FOUND),     ERR(ERROR_GEN_FAILURE),
    ERR(ERROR_HANDLE_DISK_FULL), ERR(ERROR_HANDLE_EOF),        ERR(ERROR_INVALID_FUNCTION),
    ERR(ERROR_INVALID_HANDLE),  ERR(ERROR_INVALID_PARAMETER),  ERR(ERROR_IO_DEVICE),
    ERR(ERROR_LOCK_VIOLATION),  ERR(ERROR_NETNAME_DELETED),    ERR(ERROR_NO_DATA),
    ERR(ERROR_NOT_READY),       ERR(ERROR_NOT_SAME_DEVICE),    ERR(ERROR_NOT_SUPPORTED),
    ERR(ERROR_PATH_NOT_FOUND),  ERR(ERROR_PROC_NOT_FOUND),  ERR(ERROR_SHARING_VIOLATION),  ERR(ERROR_TOO_MANY_LINKS),
    ERR(ERROR_WRITE_FAULT),     ERR(ERROR_WRITE_PROTECT),
};
#undef ERR

// ctrl=: the console event, one more than its number (0 is none).
const fault_word g_events[] = {
    {"C", CTRL_C_EVENT + 1},           {"BREAK", CTRL_BREAK_EVENT + 1},       {"CLOSE", CTRL_CLOSE_EVENT + 1},
    {"LOGOFF", CTRL_LOGOFF_EVENT + 1}, {"SHUTDOWN", CTRL_SHUTDOWN_EVENT + 1},
};

enum condition { no_condition, at_end, read_only, folder, running };  // 1 + the index in g_conditions
const char* const g_conditions[] = {"end", "read-only", "folder", "running"};

const fault_language g_language = {
    g_calls,      g_call_actions, static_cast<int>(sizeof g_calls / sizeof g_calls[0]),
    g_errors,     static_cast<int>(sizeof g_errors / sizeof g_errors[0]),
    nullptr,      0,  // no signal=
    g_conditions, static_cast<int>(sizeof g_conditions / sizeof g_conditions[0]),
    g_events,     static_cast<int>(sizeof g_events / sizeof g_events[0]),
};

// The handler that the program gave SetConsoleCtrlHandler.
PHANDLER_ROUTINE g_ctrl_handler = nullptr;
// The critical sections that the program holds, counted by their holder,
// and the calls to take one, counted as they begin.
volatile LONG g_sections_held = 0;
volatile LONG g_sections_asked = 0;
// if=running: the handler's thread; when the program's own thread began to
// wait for a section (0: it is not waiting); names it made once the handler
// was ending the process.
volatile DWORD g_running_handler = 0;
volatile DWORD g_main_waiting_since = 0;
volatile DWORD g_handler_waiting_since = 0;
volatile LONG g_made_after_exit = 0;
volatile LONG g_handler_exiting = 0;

fault g_faults[16];
int g_fault_count = 0;
bool g_read = false;

// A table that says something else than was meant must not pass as a run
// without faults.
[[noreturn]] void bad_table(const char* why) {
    char line[700];
    int n = std::snprintf(line, sizeof line, "win32_seam: %s\r\n", why);
    DWORD put;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(n > 0 ? n : 0), &put, nullptr);
    ::ExitProcess(125);
}

int call_index(const char* call) {
    for (int i = 0; i < g_language.call_count; ++i) {
        if (std::strcmp(g_calls[i], call) == 0) return i;
    }
    return -1;
}

void read_table() {
    if (g_read) return;
    g_read = true;
    static char text[4096];
    DWORD n = ::GetEnvironmentVariableA("TAGFERRY_WIN32_FAULT", text, sizeof text);
    if (n == 0) return;
    if (n >= sizeof text) bad_table("TAGFERRY_WIN32_FAULT too long");
    char why[600];
    g_fault_count = fault_parse(&g_language, text, g_faults, static_cast<int>(sizeof g_faults / sizeof g_faults[0]),
                                why, sizeof why);
    if (g_fault_count < 0) bad_table(why);
    for (int i = 0; i < g_fault_count; ++i) {
        const fault& f = g_faults[i];
        if (f.condition == at_end && f.call != call_index("ReadFile")) bad_table("if=end is ReadFile's");
        if (f.condition == running && f.action != fault_ctrl) bad_table("if=running is ctrl='s alone");
    }
}

void note(const char* call, const char* name) {
    char log[MAX_PATH];
    DWORD n = ::GetEnvironmentVariableA("TAGFERRY_FAULT_LOG", log, sizeof log);
    if (n == 0 || n >= sizeof log) return;
    HANDLE h = ::CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    char line[400];
    int len = std::snprintf(line, sizeof line, "%s %s\n", call, name ? name : "-");
    DWORD put;
    ::WriteFile(h, line, static_cast<DWORD>(len > 0 ? len : 0), &put, nullptr);
    ::CloseHandle(h);
}

// The last component of the names that handles were opened by.
struct named {
    HANDLE h;
    char name[MAX_PATH];
};
named g_names[32];

const char* last_component(const char* name) { return name + os_dir_len(name); }

void remember(HANDLE h, const char* name) {
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return;
    named* free_slot = nullptr;
    for (named& n : g_names) {
        if (n.h == h) free_slot = &n;
        if (!free_slot && n.h == nullptr) free_slot = &n;
    }
    if (!free_slot) return;  // more open at once than the program ever has
    free_slot->h = h;
    std::snprintf(free_slot->name, sizeof free_slot->name, "%s", last_component(name));
}

void forget(HANDLE h) {
    for (named& n : g_names) {
        if (n.h == h) n.h = nullptr;
    }
}

const char* name_of(HANDLE h) {
    for (const named& n : g_names) {
        if (n.h == h && h != nullptr) return n.name;
    }
    return nullptr;
}

bool holds(int cond, const char* name) {
    if (cond != read_only && cond != folder) return true;
    if (!name) return false;
    DWORD attrs = ::GetFileAttributesA(name);
    if (attrs == INVALID_FILE_ATTRIBUTES) return false;
    return cond == folder ? (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 : (attrs & FILE_ATTRIBUTE_READONLY) != 0;
}

DWORD WINAPI ctrl_thread(LPVOID event) {
    if (g_ctrl_handler && g_ctrl_handler(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(event)))) return 0;
    // Windows' own handler, last in the list: the process ends at once.
    const UINT control_c_exit = 0xC000013A;
    ::ExitProcess(control_c_exit);
}

// The plain rows that make a name (CreateFileA counts its own).
bool makes_name(const char* call) {
    return std::strcmp(call, "MoveFileExA") == 0 || std::strcmp(call, "CreateHardLinkA") == 0;
}

// if=running: the handler on a thread of its own; the call goes on once the
// handler has undone what it would and is ending the process (or waits for
// this thread's hold), so that the program runs on in the handler's last
// moments, as Windows may run them.
void send_ctrl_running(DWORD event) {
    HANDLE t = ::CreateThread(nullptr, 0, ctrl_thread, reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(event)),
                              CREATE_SUSPENDED, nullptr);
    if (!t) bad_table("ctrl=: no thread for the handler");
    g_running_handler = ::GetThreadId(t);
    ::ResumeThread(t);
    // Or once the handler waits for a hold that this thread has.
    for (;;) {
        const DWORD since = g_handler_waiting_since;
        if (g_handler_exiting || (since && ::GetTickCount() - since > 20)) break;
        if (::WaitForSingleObject(t, 5) != WAIT_TIMEOUT) break;
    }
    ::CloseHandle(t);
}

// As Windows delivers a console event: the handler on a thread of its own.
// This one goes on at once where the handler must wait for it, else once
// the handler is done: the handler never interleaves with its calls, so
// that each event meets the program at one place.
void send_ctrl(DWORD event) {
    // Read before the handler's thread may ask or take one.
    const LONG asked = g_sections_asked;
    const bool held = g_sections_held != 0;
    HANDLE t = ::CreateThread(nullptr, 0, ctrl_thread, reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(event)), 0,
                              nullptr);
    if (!t) bad_table("ctrl=: no thread for the handler");
    if (!held) {
        (void)::WaitForSingleObject(t, INFINITE);
    } else {
        // Until the handler waits for this thread's section.
        while (g_sections_asked == asked && ::WaitForSingleObject(t, 10) == WAIT_TIMEOUT) {
        }
    }
    ::CloseHandle(t);
}

// What a call's fault is matched against: the name as given (for the
// conditions) and its last component (for path= and name=).
struct subject {
    const char* full;
    const char* last;
};
subject by_name(const char* name) { return {name, name ? last_component(name) : nullptr}; }
subject by_handle(HANDLE h) { return {nullptr, name_of(h)}; }
subject by_nothing() { return {nullptr, nullptr}; }
subject by_std(DWORD which) {
    return {nullptr, which == STD_INPUT_HANDLE ? "<stdin>" : which == STD_OUTPUT_HANDLE ? "<stdout>" : "<stderr>"};
}

// The fault that this call meets, or none: to fail it with the fault's
// error, or to answer with its value. The if=end entries are asked only
// after a read that got nothing (end).
const fault* meets(const char* call, subject s, bool end = false) {
    DWORD saved = ::GetLastError();
    read_table();
    const int index = call_index(call);
    fault* hit = nullptr;
    for (int i = 0; i < g_fault_count; ++i) {
        fault& f = g_faults[i];
        if (f.call != index || !fault_matches(&f, s.last)) continue;
        if (end != (f.condition == at_end) || !holds(f.condition, s.full)) continue;
        if (fault_due(&f) && !hit) hit = &f;
    }
    if (hit) note(call, s.last);
    ::SetLastError(saved);
    if (hit && hit->action == fault_pause) {
        // A run held at this call, as a slow disk holds it: the call is made after.
        ::Sleep(static_cast<DWORD>(hit->value));
        return nullptr;
    }
    if (hit && hit->action == fault_ctrl) {
        if (hit->condition == running) {
            send_ctrl_running(static_cast<DWORD>(hit->value - 1));
        } else {
            send_ctrl(static_cast<DWORD>(hit->value - 1));
        }
        return nullptr;
    }
    return hit;
}

DWORD error_of(const fault* f) { return static_cast<DWORD>(f->value); }

bool has_end_fault() {
    read_table();
    for (int i = 0; i < g_fault_count; ++i) {
        if (g_faults[i].condition == at_end) return true;
    }
    return false;
}

}  // namespace

extern "C" {

// The plain wrappers, one for each row that asks for one.
#define TAGFERRY_SEAM_WRAP_own(ret, name, params, args, fail, subject)
#define TAGFERRY_SEAM_WRAP_plain(ret, name, params, args, fail, subject) \
    ret WINAPI seam_##name params {                                     \
        if (const fault* f = meets(#name, subject)) {                   \
            ::SetLastError(error_of(f));                                \
            return fail;                                                \
        }                                                               \
        const ret r = ::name args;                                      \
        if (g_handler_exiting && makes_name(#name)) ::InterlockedIncrement(&g_made_after_exit); \
        return r;                                                       \
    }
#define TAGFERRY_SEAM_WRAP(kind, acts, ret, name, params, args, fail, subject) \
    TAGFERRY_SEAM_WRAP_##kind(ret, name, params, args, fail, subject)
TAGFERRY_WIN32_CALLS(TAGFERRY_SEAM_WRAP)
#undef TAGFERRY_SEAM_WRAP

HANDLE WINAPI seam_CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how,
                               DWORD flags, HANDLE tmpl) {
    if (const fault* f = meets("CreateFileA", by_name(name))) {
        ::SetLastError(error_of(f));
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = ::CreateFileA(name, access, share, sa, how, flags, tmpl);
    DWORD err = ::GetLastError();
    if (g_handler_exiting && how == CREATE_NEW && h != INVALID_HANDLE_VALUE) ::InterlockedIncrement(&g_made_after_exit);
    remember(h, name);
    ::SetLastError(err);
    return h;
}

BOOL WINAPI seam_ReadFile(HANDLE h, LPVOID buf, DWORD n, LPDWORD got, LPOVERLAPPED ov) {
    if (const fault* f = meets("ReadFile", by_handle(h))) {
        if (got) *got = 0;
        ::SetLastError(error_of(f));
        return FALSE;
    }
    BOOL ok = ::ReadFile(h, buf, n, got, ov);
    if (ok && got && *got == 0 && n > 0 && has_end_fault()) {
        if (const fault* f = meets("ReadFile", by_handle(h), true)) {
            ::SetLastError(error_of(f));
            return FALSE;
        }
    }
    return ok;
}

BOOL WINAPI seam_WriteFile(HANDLE h, LPCVOID buf, DWORD n, LPDWORD put, LPOVERLAPPED ov) {
    if (const fault* f = meets("WriteFile", by_handle(h))) {
        if (put) *put = 0;
        ::SetLastError(error_of(f));
        return FALSE;
    }
    return ::WriteFile(h, buf, n, put, ov);
}

BOOL WINAPI seam_CloseHandle(HANDLE h) {
    // Closed whatever the answer, as NFS may report a failure after closing.
    if (const fault* f = meets("CloseHandle", by_handle(h))) {
        forget(h);
        ::CloseHandle(h);
        ::SetLastError(error_of(f));
        return FALSE;
    }
    forget(h);
    return ::CloseHandle(h);
}

HANDLE WINAPI seam_GetStdHandle(DWORD which) {
    const subject s = by_std(which);
    if (const fault* f = meets("GetStdHandle", s)) {
        ::SetLastError(error_of(f));
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = ::GetStdHandle(which);
    if (!name_of(h)) remember(h, s.last);
    return h;
}

HANDLE WINAPI seam_CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL owned, LPCSTR name) {
    if (const fault* f = meets("CreateMutexA", by_name(name))) {
        ::SetLastError(error_of(f));
        return nullptr;
    }
    HANDLE h = ::CreateMutexA(sa, owned, name);
    DWORD err = ::GetLastError();  // ERROR_ALREADY_EXISTS is an answer too
    if (name) remember(h, name);
    ::SetLastError(err);
    return h;
}

BOOL WINAPI seam_SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add) {
    if (const fault* f = meets("SetConsoleCtrlHandler", by_nothing())) {
        ::SetLastError(error_of(f));
        return FALSE;
    }
    if (add && routine) g_ctrl_handler = routine;
    return ::SetConsoleCtrlHandler(routine, add);
}

// Counted, not faulted: ctrl= needs to know where the program holds its interrupts.
void WINAPI seam_EnterCriticalSection(LPCRITICAL_SECTION cs) {
    ::InterlockedIncrement(&g_sections_asked);
    const bool program = ::GetCurrentThreadId() != g_running_handler;
    (program ? g_main_waiting_since : g_handler_waiting_since) = ::GetTickCount() | 1;
    ::EnterCriticalSection(cs);
    (program ? g_main_waiting_since : g_handler_waiting_since) = 0;
    ::InterlockedIncrement(&g_sections_held);
}

void WINAPI seam_LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    ::InterlockedDecrement(&g_sections_held);
    ::LeaveCriticalSection(cs);
}

// if=running: the handler ends the process once the program's own thread
// has made a name, or has waited 50 ms for the handler's hold, or after
// half a second: where the handler gave up its hold before its end, what
// the program makes meanwhile is made after the undo.
void WINAPI seam_ExitProcess(UINT code) {
    if (g_running_handler == ::GetCurrentThreadId()) {
        ::InterlockedExchange(&g_handler_exiting, 1);
        for (int waited = 0; waited < 500 && g_made_after_exit == 0; waited += 5) {
            const DWORD since = g_main_waiting_since;
            if (since && ::GetTickCount() - since > 50) break;
            ::Sleep(5);
        }
    }
    ::ExitProcess(code);
}

DWORD WINAPI seam_GetCurrentProcessId() {
    if (const fault* f = meets("GetCurrentProcessId", by_nothing())) return static_cast<DWORD>(f->value);
    return ::GetCurrentProcessId();
}

}  // extern "C"
