// The seam in the Win32 calls of the test program tagferry_seam.exe (never
// the shipping tagferry.exe): its build defines TAGFERRY_WIN32_SEAM and puts
// this folder on the include path, and platform/win32.h includes this after
// <windows.h>. Each call of the list below goes to a wrapper that may
// answer as Windows does where Wine answers otherwise, and else calls the
// system. The environment variable TAGFERRY_WIN32_FAULT says when, in the
// language of fault_language.h:
//
//   CALL:error=ERROR_NAME[:when=N|N+|N/K][:path=PREFIX|:name=NAME][:if=CONDITION]
//   CALL:pause=MS[:when=...][:path=...|:name=...][:if=...]
//   GetCurrentProcessId:answer=N[:when=...]
//   CALL:ctrl=C|BREAK|CLOSE|LOGOFF|SHUTDOWN[:when=...][:path=...|:name=...][:if=...]
//
//   CALL       one of the calls below; it fails with GetLastError() ==
//              ERROR_NAME and its failure value, without calling the system.
//   pause=MS   the call waits MS milliseconds, then is made.
//   answer=N   GetCurrentProcessId answers N: the run's own start of the
//              temporary names beside the input is then known.
//   ctrl=      a console control event (CTRL_C_EVENT, CTRL_BREAK_EVENT,
//              CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT)
//              comes as Windows sends it: the handler that the program
//              gave SetConsoleCtrlHandler is called on a new thread (without one, or when it returns FALSE, the
//              process ends as Windows' own handler ends it). Where the
//              program holds its interrupts (EnterCriticalSection, which
//              the seam counts), the call is made once the handler waits
//              for them; else once the handler is done, which it never is
//              when it ends the process.
//   name=      for GetProcAddress the function's name (wine_get_version
//              failed: the program takes itself to run on Windows).
//   path=      the name's last component: the name opened or created (for
//              MoveFileExA and CreateHardLinkA the new name; for a call on a
//              handle the name that CreateFileA or CreateMutexA opened it
//              by; "<stdin>", "<stdout>" and "<stderr>" for the standard
//              handles).
//   if=end     ReadFile only: the call is made, and fails only where it
//              read nothing, at the end of the input (a broken pipe).
//   if=read-only  only while the name exists with the read-only attribute
//              (as Windows refuses to move a file over one).
//   if=folder  only while the name is a folder (as Windows answers
//              CREATE_NEW on one with ERROR_ACCESS_DENIED).
//   if=running ctrl= only: the call goes on once the handler has undone
//              what it would and calls ExitProcess (or waits for the
//              program's hold), which then waits until
//              the program has made a name (CreateFileA, MoveFileExA,
//              CreateHardLinkA), or has waited 50 ms for the handler's hold,
//              or half a second: a handler that gives up the hold before
//              the process ends lets a name be made after its undo.
//
// Each fault injected appends a line to the file that TAGFERRY_FAULT_LOG
// names. An entry that cannot be read ends the run with status 125 and a
// message on standard error.
#pragma once

#include <windows.h>

// The one list of the Win32 calls that the seam wraps, one row per call:
// how its wrapper is made (plain: fails with the failure value, else calls
// the system; own: written out in win32_seam.cpp), the actions it carries
// out (fails: error=, pause= and ctrl=; answers: answer=; counted: none,
// the seam only counts it), its result, name, parameters and arguments,
// its failure value, and what path= is matched against (a name, or the
// name a handle was opened by). The build makes the #define of each row's
// wrapper (win32_seam_calls.h); a new call is one row here (and a row in
// ../fault_shim.h's list).
#define TAGFERRY_WIN32_CALLS(X)                                                                                           \
    X(own, fails, HANDLE, CreateFileA, (LPCSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e, DWORD f, HANDLE g), \
      (a, b, c, d, e, f, g), INVALID_HANDLE_VALUE, by_name(a))                                                            \
    X(own, fails, BOOL, ReadFile, (HANDLE a, LPVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e), (a, b, c, d, e), FALSE,       \
      by_handle(a))                                                                                                       \
    X(own, fails, BOOL, WriteFile, (HANDLE a, LPCVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e), (a, b, c, d, e), FALSE,     \
      by_handle(a))                                                                                                       \
    X(plain, fails, BOOL, FlushFileBuffers, (HANDLE a), (a), FALSE, by_handle(a))                                         \
    X(own, fails, BOOL, CloseHandle, (HANDLE a), (a), FALSE, by_handle(a))                                                \
    X(own, fails, HANDLE, GetStdHandle, (DWORD a), (a), INVALID_HANDLE_VALUE, by_std(a))                                  \
    X(plain, fails, DWORD, SetFilePointer, (HANDLE a, LONG b, PLONG c, DWORD d), (a, b, c, d), INVALID_SET_FILE_POINTER,  \
      by_handle(a))                                                                                                       \
    X(plain, fails, BOOL, MoveFileExA, (LPCSTR a, LPCSTR b, DWORD c), (a, b, c), FALSE, by_name(b))                       \
    X(plain, fails, BOOL, CreateHardLinkA, (LPCSTR a, LPCSTR b, LPSECURITY_ATTRIBUTES c), (a, b, c), FALSE, by_name(a))   \
    X(plain, fails, BOOL, DeleteFileA, (LPCSTR a), (a), FALSE, by_name(a))                                                \
    X(plain, fails, DWORD, GetFileAttributesA, (LPCSTR a), (a), INVALID_FILE_ATTRIBUTES, by_name(a))                      \
    X(plain, fails, BOOL, SetFileAttributesA, (LPCSTR a, DWORD b), (a, b), FALSE, by_name(a))                             \
    X(plain, fails, BOOL, SetEndOfFile, (HANDLE a), (a), FALSE, by_handle(a))                                              \
    X(plain, fails, DWORD, GetFileType, (HANDLE a), (a), FILE_TYPE_UNKNOWN, by_handle(a))                                 \
    X(plain, fails, BOOL, GetConsoleMode, (HANDLE a, LPDWORD b), (a, b), FALSE, by_handle(a))                             \
    X(plain, fails, BOOL, PeekNamedPipe, (HANDLE a, LPVOID b, DWORD c, LPDWORD d, LPDWORD e, LPDWORD f),                  \
      (a, b, c, d, e, f), FALSE, by_handle(a))                                                                            \
    X(plain, fails, DWORD, GetFullPathNameA, (LPCSTR a, DWORD b, LPSTR c, LPSTR* d), (a, b, c, d), 0, by_name(a))         \
    X(plain, fails, BOOL, GetFileInformationByHandle, (HANDLE a, LPBY_HANDLE_FILE_INFORMATION b), (a, b), FALSE,          \
      by_handle(a))                                                                                                       \
    X(own, fails, HANDLE, CreateMutexA, (LPSECURITY_ATTRIBUTES a, BOOL b, LPCSTR c), (a, b, c), nullptr, by_name(c))      \
    X(plain, fails, BOOL, ReleaseMutex, (HANDLE a), (a), FALSE, by_handle(a))                                             \
    X(plain, fails, DWORD, WaitForSingleObject, (HANDLE a, DWORD b), (a, b), WAIT_FAILED, by_handle(a))                   \
    X(plain, fails, BOOL, GetKernelObjectSecurity,                                                                        \
      (HANDLE a, SECURITY_INFORMATION b, PSECURITY_DESCRIPTOR c, DWORD d, LPDWORD e), (a, b, c, d, e), FALSE,             \
      by_handle(a))                                                                                                       \
    X(plain, fails, BOOL, SetKernelObjectSecurity, (HANDLE a, SECURITY_INFORMATION b, PSECURITY_DESCRIPTOR c), (a, b, c), \
      FALSE, by_handle(a))                                                                                                \
    X(plain, fails, BOOL, OpenProcessToken, (HANDLE a, DWORD b, PHANDLE c), (a, b, c), FALSE, by_nothing())                \
    X(plain, fails, BOOL, GetTokenInformation, (HANDLE a, TOKEN_INFORMATION_CLASS b, LPVOID c, DWORD d, PDWORD e),        \
      (a, b, c, d, e), FALSE, by_nothing())                                                                               \
    X(plain, fails, HMODULE, GetModuleHandleA, (LPCSTR a), (a), nullptr, by_name(a))                                      \
    X(own, answers, DWORD, GetCurrentProcessId, (), (), 0, by_nothing())                                                  \
    X(plain, fails, FARPROC, GetProcAddress, (HMODULE a, LPCSTR b), (a, b), nullptr, by_name(b))                         \
    X(own, fails, BOOL, SetConsoleCtrlHandler, (PHANDLER_ROUTINE a, BOOL b), (a, b), FALSE, by_nothing())                 \
    X(own, counted, void, EnterCriticalSection, (LPCRITICAL_SECTION a), (a), , by_nothing())                              \
    X(own, counted, void, LeaveCriticalSection, (LPCRITICAL_SECTION a), (a), , by_nothing())                              \
    X(own, counted, void, ExitProcess, (UINT a), (a), , by_nothing())

extern "C" {
#define TAGFERRY_SEAM_DECLARE(kind, acts, ret, name, params, args, fail, subject) ret WINAPI seam_##name params;
TAGFERRY_WIN32_CALLS(TAGFERRY_SEAM_DECLARE)
#undef TAGFERRY_SEAM_DECLARE
// As the system's own, it never returns.
__attribute__((noreturn)) void WINAPI seam_ExitProcess(UINT a);
}

#ifndef TAGFERRY_WIN32_SEAM_WRAPPERS  // win32_seam.cpp calls the system's own
// The preprocessor cannot make a #define from a row: the build writes them
// from the rows, and the check below holds them to the list.
#include "win32_seam_calls.h"

namespace tagferry_seam {
constexpr bool same_text(const char* a, const char* b) { return *a == *b && (*a == '\0' || same_text(a + 1, b + 1)); }
}  // namespace tagferry_seam
#define TAGFERRY_SEAM_TEXT(x) #x
#define TAGFERRY_SEAM_EXPANDED(x) TAGFERRY_SEAM_TEXT(x)
#define TAGFERRY_SEAM_CHECK(kind, acts, ret, name, params, args, fail, subject)                            \
    static_assert(tagferry_seam::same_text(TAGFERRY_SEAM_EXPANDED(name), TAGFERRY_SEAM_TEXT(seam_##name)), \
                  "win32_seam.h: no #define for " #name);
TAGFERRY_WIN32_CALLS(TAGFERRY_SEAM_CHECK)
#undef TAGFERRY_SEAM_CHECK
#endif
