// The test build's seam in the Win32 calls (-DTAGFERRY_WIN32_SEAM, the
// program tagferry_seam.exe; never the shipping tagferry.exe). Included by
// win32.cpp after <windows.h>: each call named below goes to a wrapper that
// may answer as Windows does where Wine answers otherwise, and else calls
// the system. The environment variable TAGFERRY_WIN32_FAULT says when, as
// entries separated by ';':
//
//   CALL:error=ERROR_NAME[:when=N|N+][:path=PREFIX][:if=CONDITION]
//   CALL:pause=MS[:when=N|N+][:path=PREFIX][:if=CONDITION]
//   CALL:ctrl=C|BREAK|CLOSE[:when=N|N+][:path=PREFIX][:if=CONDITION]
//
//   CALL       one of the calls below; it fails with GetLastError() ==
//              ERROR_NAME and its failure value, without calling the system.
//   pause=MS   the call waits MS milliseconds, then is made.
//   ctrl=      a console control event (CTRL_C_EVENT, CTRL_BREAK_EVENT,
//              CTRL_CLOSE_EVENT) comes as Windows sends it: the handler
//              that the program gave SetConsoleCtrlHandler is called on a
//              new thread (without one, or when it returns FALSE, the
//              process ends as Windows' own handler ends it). Where the
//              program holds its interrupts (EnterCriticalSection, which
//              the seam counts), the call is made once the handler waits
//              for them; else once the handler is done, which it never is
//              when it ends the process.
//   when=N     only the Nth call that the entry matches; N+: the Nth and
//              every later one (every one when absent).
//   path=      only calls whose file's last name component begins with
//              PREFIX: the name opened or created (for MoveFileExA and
//              CreateHardLinkA the new name; for a call on a handle the name
//              that CreateFileA opened it by; "<stdin>", "<stdout>" and
//              "<stderr>" for the standard handles).
//   if=end     ReadFile only: the call is made, and fails only where it
//              read nothing, at the end of the input (a broken pipe).
//   if=read-only  only while the name exists with the read-only attribute
//              (as Windows refuses to move a file over one).
//   if=folder  only while the name is a folder (as Windows answers
//              CREATE_NEW on one with ERROR_ACCESS_DENIED).
//
// Each fault injected appends a line to the file that TAGFERRY_FAULT_LOG
// names. An entry that cannot be read ends the run with status 125 and a
// message on standard error.
#pragma once

#include <windows.h>

extern "C" {
HANDLE WINAPI seam_CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL WINAPI seam_ReadFile(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
BOOL WINAPI seam_WriteFile(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
BOOL WINAPI seam_FlushFileBuffers(HANDLE);
BOOL WINAPI seam_CloseHandle(HANDLE);
HANDLE WINAPI seam_GetStdHandle(DWORD);
BOOL WINAPI seam_MoveFileExA(LPCSTR, LPCSTR, DWORD);
BOOL WINAPI seam_CreateHardLinkA(LPCSTR, LPCSTR, LPSECURITY_ATTRIBUTES);
BOOL WINAPI seam_DeleteFileA(LPCSTR);
DWORD WINAPI seam_GetFileAttributesA(LPCSTR);
BOOL WINAPI seam_SetFileAttributesA(LPCSTR, DWORD);
BOOL WINAPI seam_GetFileInformationByHandle(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
BOOL WINAPI seam_LockFileEx(HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED);
BOOL WINAPI seam_UnlockFileEx(HANDLE, DWORD, DWORD, DWORD, LPOVERLAPPED);
HANDLE WINAPI seam_CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);
BOOL WINAPI seam_ReleaseMutex(HANDLE);
DWORD WINAPI seam_WaitForSingleObject(HANDLE, DWORD);
BOOL WINAPI seam_SetConsoleCtrlHandler(PHANDLER_ROUTINE, BOOL);
void WINAPI seam_EnterCriticalSection(LPCRITICAL_SECTION);
void WINAPI seam_LeaveCriticalSection(LPCRITICAL_SECTION);
}

#define CreateFileA seam_CreateFileA
#define ReadFile seam_ReadFile
#define WriteFile seam_WriteFile
#define FlushFileBuffers seam_FlushFileBuffers
#define CloseHandle seam_CloseHandle
#define GetStdHandle seam_GetStdHandle
#define MoveFileExA seam_MoveFileExA
#define CreateHardLinkA seam_CreateHardLinkA
#define DeleteFileA seam_DeleteFileA
#define GetFileAttributesA seam_GetFileAttributesA
#define SetFileAttributesA seam_SetFileAttributesA
#define GetFileInformationByHandle seam_GetFileInformationByHandle
#define LockFileEx seam_LockFileEx
#define UnlockFileEx seam_UnlockFileEx
#define CreateMutexA seam_CreateMutexA
#define ReleaseMutex seam_ReleaseMutex
#define WaitForSingleObject seam_WaitForSingleObject
#define SetConsoleCtrlHandler seam_SetConsoleCtrlHandler
#define EnterCriticalSection seam_EnterCriticalSection
#define LeaveCriticalSection seam_LeaveCriticalSection
