// The wrappers behind win32_seam.h: the fault table, read once from
// TAGFERRY_WIN32_FAULT, and the names that handles were opened by. Only
// this file calls the system's own functions of those names.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0501
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Each wrapper first asks the fault table whether its call meets an entry, by call name, by the
// last component of its file's name and by the entry's running count. An error entry makes the
// wrapper set the last error and return the call's failure value; a pause or a console event takes
// effect inside meets(), which then answers null, so the call goes on to the system. The table is
// parsed at the first call that asks for it. Calls on a handle find their name in g_names, which
// the opening wrappers fill and seam_CloseHandle clears. The critical section wrappers just count,
// so that send_ctrl() can tell whether waiting for the handler would deadlock.
enum class when_cond { none, end, read_only, folder };

// One parsed entry. Zeroed fields mean no restriction, so an entry that gives just a call and an
// action applies to every such call.
struct fault {
    // Must hold the longest name in g_calls with its terminator: GetFileInformationByHandle takes
    // 27 bytes.
    char call[32];
    DWORD error;
    unsigned when;      // 0: every call
    bool and_later;     // when=N+
    char path[64];      // prefix of the last name component; empty: any
    when_cond cond;
    // Counts for this entry alone and runs on for the whole process, whichever entry is picked.
    unsigned matched;   // calls matched so far
    DWORD pause_ms;     // pause=MS: the call waits so long, then is made
    DWORD ctrl;         // ctrl=: the console event and 1, 0 for none
};

// The handler that the program gave SetConsoleCtrlHandler.
PHANDLER_ROUTINE g_ctrl_handler = nullptr;
// The critical sections that the program holds, counted by their holder,
// and the calls to take one, counted as they begin.
volatile LONG g_sections_held = 0;
// Raised before the wait for a section, so a thread that blocks there is already visible to
// send_ctrl().
volatile LONG g_sections_asked = 0;

fault g_faults[16];
int g_fault_count = 0;
bool g_read = false;

// #name keeps the constant's spelling while the second use becomes its number, so a name in the
// table and its code cannot drift apart.
#define ERR(name) {#name, name}
const struct {
    const char* name;
    DWORD code;
} g_errors[] = {
    ERR(ERROR_ACCESS_DENIED),   ERR(ERROR_ALREADY_EXISTS),     ERR(ERROR_BROKEN_PIPE),
    ERR(ERROR_CALL_NOT_IMPLEMENTED), ERR(ERROR_CRC),           ERR(ERROR_DISK_FULL),
    ERR(ERROR_FILE_EXISTS),     ERR(ERROR_FILE_NOT_FOUND),     ERR(ERROR_GEN_FAILURE),
    ERR(ERROR_HANDLE_DISK_FULL), ERR(ERROR_HANDLE_EOF),        ERR(ERROR_INVALID_FUNCTION),
    ERR(ERROR_INVALID_HANDLE),  ERR(ERROR_INVALID_PARAMETER),  ERR(ERROR_IO_DEVICE),
    ERR(ERROR_LOCK_VIOLATION),  ERR(ERROR_NETNAME_DELETED),    ERR(ERROR_NO_DATA),
    ERR(ERROR_NOT_READY),       ERR(ERROR_NOT_SAME_DEVICE),    ERR(ERROR_NOT_SUPPORTED),
    ERR(ERROR_PATH_NOT_FOUND),  ERR(ERROR_SHARING_VIOLATION),  ERR(ERROR_TOO_MANY_LINKS),
    ERR(ERROR_WRITE_FAULT),     ERR(ERROR_WRITE_PROTECT),
};
#undef ERR

// A new wrapper needs its name here, spelled as in its meets() call, or parse_entry() refuses
// entries for it. The critical section calls are absent, so no entry can name them.
const char* const g_calls[] = {
    "CreateFileA",       "ReadFile",        "WriteFile",         "FlushFileBuffers", "CloseHandle",
    "GetStdHandle",      "MoveFileExA",     "CreateHardLinkA",   "DeleteFileA",      "GetFileAttributesA",
    "SetFileAttributesA", "GetFileInformationByHandle", "LockFileEx", "UnlockFileEx", "CreateMutexA",
    "ReleaseMutex",      "WaitForSingleObject", "SetConsoleCtrlHandler",
};

// A table that says something else than was meant must not pass as a run
// without faults.
[[noreturn]] void bad_entry(const char* entry, const char* why) {
    char line[512];
    int n = std::snprintf(line, sizeof line, "win32_seam: %s: %s\r\n", why, entry);
    DWORD put;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(n > 0 ? n : 0), &put, nullptr);
    ::ExitProcess(125);
}

// Cuts the entry up in place with strtok, so fields after the call may come in any order and empty
// fields are skipped. A path= prefix cannot contain ':': in "path=a:b" the "b" becomes a field of
// its own and ends the run.
void parse_entry(char* entry) {
    if (g_fault_count == static_cast<int>(sizeof g_faults / sizeof g_faults[0])) bad_entry(entry, "too many entries");
    // Copied before strtok writes terminators into the entry, so that a message can still show all
    // its fields.
    char whole[256];
    std::snprintf(whole, sizeof whole, "%s", entry);
    fault f = {};
    char* field = std::strtok(entry, ":");
    if (!field) bad_entry(whole, "no call");
    bool known = false;
    for (const char* c : g_calls) known = known || std::strcmp(c, field) == 0;
    if (!known) bad_entry(whole, "no such call");
    std::snprintf(f.call, sizeof f.call, "%s", field);
    bool has_error = false;
    while ((field = std::strtok(nullptr, ":")) != nullptr) {
        if (std::strncmp(field, "error=", 6) == 0) {
            for (const auto& e : g_errors) {
                if (std::strcmp(e.name, field + 6) == 0) {
                    f.error = e.code;
                    has_error = true;
                }
            }
            if (!has_error) bad_entry(whole, "no such error");
        } else if (std::strncmp(field, "when=", 5) == 0) {
            char* end;
            unsigned long n = std::strtoul(field + 5, &end, 10);
            // For "when=2+", n is 2 and end stands on the '+', which must be the last character.
            // "when=2x" and "when=" are refused, and so is "when=0", because 0 is the stored form
            // of "every call".
            f.and_later = *end == '+';
            if (n == 0 || (*end != '\0' && !(f.and_later && end[1] == '\0'))) bad_entry(whole, "bad when=");
            f.when = static_cast<unsigned>(n);
        } else if (std::strncmp(field, "path=", 5) == 0) {
            if (std::strlen(field + 5) >= sizeof f.path) bad_entry(whole, "path= too long");
            std::snprintf(f.path, sizeof f.path, "%s", field + 5);
        } else if (std::strncmp(field, "pause=", 6) == 0) {
            char* end;
            f.pause_ms = static_cast<DWORD>(std::strtoul(field + 6, &end, 10));
            if (f.pause_ms == 0 || *end != '\0') bad_entry(whole, "bad pause=");
        } else if (std::strncmp(field, "ctrl=", 5) == 0) {
            const char* ev = field + 5;
            // Stored one higher because CTRL_C_EVENT is itself 0: C becomes 1, BREAK 2 and CLOSE
            // 3. meets() takes the 1 off again.
            f.ctrl = std::strcmp(ev, "C") == 0       ? CTRL_C_EVENT + 1
                     : std::strcmp(ev, "BREAK") == 0 ? CTRL_BREAK_EVENT + 1
                     : std::strcmp(ev, "CLOSE") == 0 ? CTRL_CLOSE_EVENT + 1
                                                     : 0;
            if (!f.ctrl) bad_entry(whole, "bad ctrl=");
        } else if (std::strcmp(field, "if=end") == 0) {
            f.cond = when_cond::end;
        } else if (std::strcmp(field, "if=read-only") == 0) {
            f.cond = when_cond::read_only;
        } else if (std::strcmp(field, "if=folder") == 0) {
            f.cond = when_cond::folder;
        } else {
            bad_entry(whole, "no such field");
        }
    }
    // Exactly one action: "WriteFile:when=2" adds up to 0 and
    // "WriteFile:error=ERROR_DISK_FULL:pause=50" to 2, and both end the run.
    if ((has_error ? 1 : 0) + (f.pause_ms != 0 ? 1 : 0) + (f.ctrl != 0 ? 1 : 0) != 1)
        bad_entry(whole, "one of error=, pause= and ctrl=");
    // Only seam_ReadFile asks with at_end set, so on another call such an entry could not take
    // effect.
    if (f.cond == when_cond::end && std::strcmp(f.call, "ReadFile") != 0) bad_entry(whole, "if=end is ReadFile's");
    g_faults[g_fault_count++] = f;
}

void read_table() {
    if (g_read) return;
    // Set before the variable is looked up, so an unset one is not asked for again and later
    // changes to the environment go unseen.
    g_read = true;
    static char text[4096];
    DWORD n = ::GetEnvironmentVariableA("TAGFERRY_WIN32_FAULT", text, sizeof text);
    if (n == 0) return;
    // When the buffer is too small the result is the size needed, terminator included, so 4095
    // characters fit and 4096 do not.
    if (n >= sizeof text) bad_entry("TAGFERRY_WIN32_FAULT", "too long");
    // Entries one by one: strtok splits each entry's fields in turn.
    char* rest = text;
    while (rest && *rest) {
        char* semi = std::strchr(rest, ';');
        if (semi) *semi = '\0';
        // Empty entries, as from ";;", are passed over.
        if (*rest) parse_entry(rest);
        rest = semi ? semi + 1 : nullptr;
    }
}

// Opens, appends and closes for each line, so a line is written even if the process ends right
// after it. A log that cannot be opened is silently skipped.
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

// Points into the given string, so the result lives no longer than name does.
const char* last_component(const char* name) { return name + os_dir_len(name); }

// A slot that already holds h wins over a free one, even a free one found earlier, so a handle has
// one name at most. With all slots taken the name is dropped, and path= entries then do not match
// calls on that handle.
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
        // Free slots hold a null handle and keep their old name, so without the null test a null
        // handle would get the name of a closed one.
        if (n.h == h && h != nullptr) return n.name;
    }
    return nullptr;
}

// The attribute conditions need a full name. Calls on a handle pass none, so entries with these
// conditions do not fire there. The end condition passes here because meets() has already compared
// it with at_end.
bool holds(when_cond cond, const char* name) {
    if (cond != when_cond::read_only && cond != when_cond::folder) return true;
    if (!name) return false;
    DWORD attrs = ::GetFileAttributesA(name);
    if (attrs == INVALID_FILE_ATTRIBUTES) return false;
    return cond == when_cond::folder ? (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0
                                     : (attrs & FILE_ATTRIBUTE_READONLY) != 0;
}

// The event number travels inside the pointer argument itself, so there is nothing to allocate or
// free.
DWORD WINAPI ctrl_thread(LPVOID event) {
    if (g_ctrl_handler && g_ctrl_handler(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(event)))) return 0;
    // Windows' own handler, last in the list: the process ends at once.
    const UINT control_c_exit = 0xC000013A;
    ::ExitProcess(control_c_exit);
}

// As Windows delivers a console event: the handler on a thread of its own.
// This one goes on at once where the handler must wait for it, else once
// the handler is done: the handler never interleaves with its calls, so
// that each event meets the program at one place.
void send_ctrl(DWORD event) {
    // Read before the handler's thread may ask or take one.
    const LONG asked = g_sections_asked;
    // If a section is held, waiting for the handler to finish could deadlock, since the handler
    // may need that section. The count of requests is taken before the thread starts: from 5, the
    // handler's own request makes it 6 and ends the loop below. Taken later, it might already
    // include that request.
    const bool held = g_sections_held != 0;
    HANDLE t = ::CreateThread(nullptr, 0, ctrl_thread, reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(event)), 0,
                              nullptr);
    if (!t) bad_entry("ctrl=", "no thread for the handler");
    if (!held) {
        (void)::WaitForSingleObject(t, INFINITE);
    } else {
        // Until the handler waits for this thread's section.
        while (g_sections_asked == asked && ::WaitForSingleObject(t, 10) == WAIT_TIMEOUT) {
        }
    }
    ::CloseHandle(t);
}

// The fault that this call meets, or none. `full` is the name as given
// (for the conditions), `last` its last component (for path=). The if=end
// entries are asked only after a read that got nothing (at_end).
const fault* meets(const char* call, const char* full, const char* last, bool at_end = false) {
    // The lookups below may change the last error, and a call that meets no fault must leave the
    // caller's value as it was.
    DWORD saved = ::GetLastError();
    read_table();
    const fault* hit = nullptr;
    for (int i = 0; i < g_fault_count; ++i) {
        fault& f = g_faults[i];
        if (std::strcmp(f.call, call) != 0) continue;
        // Case-sensitive prefix match: "out" matches "out.tmp" but not "Out.tmp". A call without a
        // name fails any path= test.
        if (f.path[0] && (!last || std::strncmp(last, f.path, std::strlen(f.path)) != 0)) continue;
        if (at_end != (f.cond == when_cond::end) || !holds(f.cond, full)) continue;
        // Counted even when an earlier entry has already hit, so entries count independently. With
        // when=1 and when=2 for the same call, the first entry takes call 1 and the second call 2.
        ++f.matched;
        // when=3 hits the third match alone; when=3+ hits the third, the fourth and so on.
        bool now = f.when == 0 || f.matched == f.when || (f.and_later && f.matched > f.when);
        // The first entry in the table wins, so a pause listed before an error for the same call
        // hides the error.
        if (now && !hit) hit = &f;
    }
    // Logged before the fault acts, since a console event may end the process.
    if (hit) note(call, last);
    ::SetLastError(saved);
    if (hit && hit->pause_ms) {
        // A run held at this call, as a slow disk holds it: the call is made after.
        ::Sleep(hit->pause_ms);
        return nullptr;
    }
    if (hit && hit->ctrl) {
        send_ctrl(hit->ctrl - 1);
        return nullptr;
    }
    return hit;
}

const fault* meets_name(const char* call, const char* name) {
    return meets(call, name, name ? last_component(name) : nullptr);
}

// Passes no full name, just the remembered component, which may be null.
const fault* meets_handle(const char* call, HANDLE h) { return meets(call, nullptr, name_of(h)); }

// Lets seam_ReadFile skip the second lookup when no entry has if=end.
bool has_end_fault() {
    read_table();
    for (int i = 0; i < g_fault_count; ++i) {
        if (g_faults[i].cond == when_cond::end) return true;
    }
    return false;
}

}  // namespace

extern "C" {

HANDLE WINAPI seam_CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how,
                               DWORD flags, HANDLE tmpl) {
    if (const fault* f = meets_name("CreateFileA", name)) {
        ::SetLastError(f->error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = ::CreateFileA(name, access, share, sa, how, flags, tmpl);
    // A successful open can still report ERROR_ALREADY_EXISTS, so the value is kept across
    // remember().
    DWORD err = ::GetLastError();
    remember(h, name);
    ::SetLastError(err);
    return h;
}

BOOL WINAPI seam_ReadFile(HANDLE h, LPVOID buf, DWORD n, LPDWORD got, LPOVERLAPPED ov) {
    if (const fault* f = meets_handle("ReadFile", h)) {
        if (got) *got = 0;
        ::SetLastError(f->error);
        return FALSE;
    }
    BOOL ok = ::ReadFile(h, buf, n, got, ov);
    // A read of 0 bytes gets nothing anywhere in a file, so n > 0 is needed to recognise the end.
    // Entries with if=end count just these reads: when=1 means the first read that found the end.
    if (ok && got && *got == 0 && n > 0 && has_end_fault()) {
        if (const fault* f = meets("ReadFile", nullptr, name_of(h), true)) {
            ::SetLastError(f->error);
            return FALSE;
        }
    }
    return ok;
}

// On an error entry nothing is written and the count is zeroed, so the caller sees no partial
// write.
BOOL WINAPI seam_WriteFile(HANDLE h, LPCVOID buf, DWORD n, LPDWORD put, LPOVERLAPPED ov) {
    if (const fault* f = meets_handle("WriteFile", h)) {
        if (put) *put = 0;
        ::SetLastError(f->error);
        return FALSE;
    }
    return ::WriteFile(h, buf, n, put, ov);
}

BOOL WINAPI seam_FlushFileBuffers(HANDLE h) {
    if (const fault* f = meets_handle("FlushFileBuffers", h)) {
        ::SetLastError(f->error);
        return FALSE;
    }
    return ::FlushFileBuffers(h);
}

BOOL WINAPI seam_CloseHandle(HANDLE h) {
    // Closed whatever the answer, as NFS may report a failure after closing.
    if (const fault* f = meets_handle("CloseHandle", h)) {
        forget(h);
        ::CloseHandle(h);
        ::SetLastError(f->error);
        return FALSE;
    }
    // Forgotten before the close, because Windows may give the same value to a new handle at once,
    // whose name would then be erased.
    forget(h);
    return ::CloseHandle(h);
}

HANDLE WINAPI seam_GetStdHandle(DWORD which) {
    const char* name = which == STD_INPUT_HANDLE ? "<stdin>" : which == STD_OUTPUT_HANDLE ? "<stdout>" : "<stderr>";
    if (const fault* f = meets("GetStdHandle", nullptr, name)) {
        ::SetLastError(f->error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = ::GetStdHandle(which);
    // Standard output and standard error may be the same handle; the name remembered first stays.
    if (!name_of(h)) remember(h, name);
    return h;
}

BOOL WINAPI seam_MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    // Both path= and if= look at the destination; the source plays no part in matching.
    if (const fault* f = meets_name("MoveFileExA", to)) {
        ::SetLastError(f->error);
        return FALSE;
    }
    return ::MoveFileExA(from, to, flags);
}

BOOL WINAPI seam_CreateHardLinkA(LPCSTR new_name, LPCSTR existing, LPSECURITY_ATTRIBUTES sa) {
    if (const fault* f = meets_name("CreateHardLinkA", new_name)) {
        ::SetLastError(f->error);
        return FALSE;
    }
    return ::CreateHardLinkA(new_name, existing, sa);
}

BOOL WINAPI seam_DeleteFileA(LPCSTR name) {
    if (const fault* f = meets_name("DeleteFileA", name)) {
        ::SetLastError(f->error);
        return FALSE;
    }
    return ::DeleteFileA(name);
}

// holds() asks the system directly, so testing a condition uses up no match of an entry for this
// call.
DWORD WINAPI seam_GetFileAttributesA(LPCSTR name) {
    if (const fault* f = meets_name("GetFileAttributesA", name)) {
        ::SetLastError(f->error);
        return INVALID_FILE_ATTRIBUTES;
    }
    return ::GetFileAttributesA(name);
}

BOOL WINAPI seam_SetFileAttributesA(LPCSTR name, DWORD attrs) {
    if (const fault* f = meets_name("SetFileAttributesA", name)) {
        ::SetLastError(f->error);
        return FALSE;
    }
    return ::SetFileAttributesA(name, attrs);
}

BOOL WINAPI seam_GetFileInformationByHandle(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) {
    if (const fault* f = meets_handle("GetFileInformationByHandle", h)) {
        ::SetLastError(f->error);
        return FALSE;
    }
    return ::GetFileInformationByHandle(h, info);
}

BOOL WINAPI seam_LockFileEx(HANDLE h, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED ov) {
    if (const fault* f = meets_handle("LockFileEx", h)) {
        ::SetLastError(f->error);
        return FALSE;
    }
    return ::LockFileEx(h, flags, reserved, low, high, ov);
}

// On an error entry the system is not called, so the lock stays held, as it does after a real
// failure.
BOOL WINAPI seam_UnlockFileEx(HANDLE h, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED ov) {
    if (const fault* f = meets_handle("UnlockFileEx", h)) {
        ::SetLastError(f->error);
        return FALSE;
    }
    return ::UnlockFileEx(h, reserved, low, high, ov);
}

// Fails with null, where seam_CreateFileA gives INVALID_HANDLE_VALUE. An unnamed mutex is not
// remembered, so path= entries do not match later waits on it.
HANDLE WINAPI seam_CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL owned, LPCSTR name) {
    if (const fault* f = meets_name("CreateMutexA", name)) {
        ::SetLastError(f->error);
        return nullptr;
    }
    HANDLE h = ::CreateMutexA(sa, owned, name);
    DWORD err = ::GetLastError();  // ERROR_ALREADY_EXISTS is an answer too
    if (name) remember(h, name);
    ::SetLastError(err);
    return h;
}

// On an error entry the calling thread still owns the mutex.
BOOL WINAPI seam_ReleaseMutex(HANDLE h) {
    if (const fault* f = meets_handle("ReleaseMutex", h)) {
        ::SetLastError(f->error);
        return FALSE;
    }
    return ::ReleaseMutex(h);
}

// A pause comes before the system's wait begins, so it is not taken out of ms.
DWORD WINAPI seam_WaitForSingleObject(HANDLE h, DWORD ms) {
    if (const fault* f = meets_handle("WaitForSingleObject", h)) {
        ::SetLastError(f->error);
        return WAIT_FAILED;
    }
    return ::WaitForSingleObject(h, ms);
}

BOOL WINAPI seam_SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add) {
    // Looked up before the routine is recorded, so a ctrl= event at the first registration finds
    // no handler and ends the process. There is no name to match, so path= entries do not apply.
    if (const fault* f = meets("SetConsoleCtrlHandler", nullptr, nullptr)) {
        ::SetLastError(f->error);
        return FALSE;
    }
    // A null routine with add set makes the process ignore CTRL+C and is no handler to call, so it
    // is not recorded.
    if (add && routine) g_ctrl_handler = routine;
    return ::SetConsoleCtrlHandler(routine, add);
}

// The request is counted before the wait and the hold after it, so a blocked thread shows as
// asking but not as holding. The counters are interlocked because the handler's thread changes
// them too.
void WINAPI seam_EnterCriticalSection(LPCRITICAL_SECTION cs) {
    ::InterlockedIncrement(&g_sections_asked);
    ::EnterCriticalSection(cs);
    ::InterlockedIncrement(&g_sections_held);
}

// The hold is taken off while the section is still owned, so the count does not include a section
// already released.
void WINAPI seam_LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    ::InterlockedDecrement(&g_sections_held);
    ::LeaveCriticalSection(cs);
}

}  // extern "C"
