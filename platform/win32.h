// What the Win32 files of the platform share; theirs alone. Only the ANSI
// entry points are used: names are Shift_JIS bytes and must reach the
// system as they are.
#pragma once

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

namespace win32_os {

inline HANDLE handle_of(os_handle h) { return reinterpret_cast<HANDLE>(h); }
inline os_handle from_handle(HANDLE h) { return reinterpret_cast<os_handle>(h); }

// Every other opener may read, write and delete meanwhile.
const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Windows refuses to move or remove a file that another process holds open
// even for a moment; true when such a refusal is worth trying again
// (names_win32.cpp).
bool wait_if_busy(DWORD err, int tries);

#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif
// An open that failed as access denied on a folder: the error says it is
// one, as EISDIR on POSIX (io_win32.cpp).
void tell_directory(const char* name);

// identity_win32.cpp
// Two open handles on one disk file: the index agrees, and the volume
// serial where both give one. unknown where a handle's kind or a disk
// file's identity cannot be read.
enum class sameness { other, same, unknown };
sameness open_file_sameness(HANDLE a, HANDLE b);
inline bool same_open_file(HANDLE a, HANDLE b) { return open_file_sameness(a, b) == sameness::same; }
bool is_directory_handle(HANDLE h);
// Volume serial and file index: one file over time, whatever is written
// to it meanwhile (the lock's name, a run's turn).
bool same_id(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);
bool is_file(const BY_HANDLE_FILE_INFORMATION& info, const os_file_id& id);
// The identity of the file under a name, links followed; false when there is none.
bool name_info(const char* name, BY_HANDLE_FILE_INFORMATION* info, DWORD flags = 0);

// guards_win32.cpp
// A DACL for the process's user alone, inheriting nothing, as a new file's
// 0600 on POSIX; null when the user cannot be known. Under Wine an empty
// one (mode 0000), which wine_owner_only then makes 0600.
SECURITY_ATTRIBUTES* owner_only();
// Wine, which maps a DACL to Unix permission bits that give the owning
// group whatever the owner has (0600 would become 0660), and a null one to 0777.
bool under_wine();
// Under Wine, what clearing the read-only flag through the handle gives a
// new file of mode 0000: the owner's read and write, 0600, whatever the umask.
void wine_owner_only(HANDLE h);

// Made ready by os_init (interrupts_win32.cpp).
void interrupts_init();

}  // namespace win32_os
