// Names made, moved and removed (names_posix.cpp, names_win32.cpp), and the
// rules of the platform's names (names.cpp).
#pragma once

#include "platform/io.h"

// Longer than any name that the system opens, in bytes.
#if defined(_WIN32)
const size_t os_path_max = 0x10000;
#else
const size_t os_path_max = 4096;
#endif

// The rules of the platform's names. A Shift_JIS lead byte: the byte after
// it is the second half of one character, whatever its value.
inline bool sjis_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// Whether the system's calls take a name this long: on Win32 its full path
// (a relative name's after the current folder's) shorter than MAX_PATH, as
// the ANSI calls need (ERROR_FILENAME_EXCED_RANGE when not); on POSIX
// always, where a call refuses a longer name as it comes.
bool os_name_fits(const char* name);
// How many bytes of the name are its folder, the last separator included:
// "/" everywhere; on Win32 also the backslash and a drive's ":", never the second
// byte of a double-byte character.
size_t os_dir_len(const char* name);

// left: failed, and the new name, which the call made, could not be
// removed again (os_last_error is the failure's).
enum class move_status { done, name_taken, other_volume, unsupported, absent, failed, left };
// Removes a file's name, read-only or not; true when no file of that name is
// left. other_name, where it is another name of the same file, keeps the
// file as it was: Win32 takes a read-only flag off to remove a name, and the
// flag is the file's, under all its names.
bool os_remove(const char* name, const char* other_name = nullptr);
// False when another process holds the file open so that none of its names
// may move or go (Windows, a handle not shared for deletion); true on POSIX.
bool os_may_move(const char* name);
// False when another process holds the file open, so that no file may take
// its name (Windows, any handle on it: a rename over an open file is refused
// there, shared for deletion or not), once a second has not changed that;
// true on POSIX. *own, the caller's own handle on the file (reading), is
// not counted: on Windows it is closed for the look and opened again by
// the name, no_handle when that fails (the name may then designate another
// file, which the caller's identity check tells).
bool os_may_replace(const char* name, os_handle* own);
// Gives a file a new name on its volume, never over an existing entry
// (name_taken then): done, name_taken, other_volume, absent or failed.
// Where the file system refuses neither by itself nor by a link (FAT), the
// new name is first claimed by an empty file of the caller's own; left when
// the move then fails and that claim cannot be removed.
move_status os_rename_new(const char* from, const char* to);
// Gives a file a new name on its volume, replacing whatever file had that
// name in one step, read-only or not. On POSIX `from` is gone afterwards
// also where both names were of one file (rename(2) would keep both). other_name, which may be another name
// of the file replaced, keeps the attributes that go by name as it had them
// (read-only, hidden, system and archive on Win32, where replacing a
// read-only file takes its flag off under all its names; nothing to do on
// POSIX, whose mode is the file's own).
bool os_rename_over(const char* from, const char* to, const char* other_name = nullptr);
// os_rename_over for a file that takes another's place: on Win32 it and
// also_carry, the replaced file's other name or its copy, are given the
// replaced file's attributes that go by name, as os_copy_owner_mode gives
// the mode on POSIX.
bool os_put_in_place(const char* from, const char* to, const char* also_carry);
// A second name for a file, on its volume and never over an existing
// entry; unsupported where the file system has no links (or none for this
// file: a directory), absent when there is no such file.
move_status os_link_new(const char* existing, const char* new_name);
// os_link_new for the file that h reads, which `name` designated when it was
// opened: on Linux the open file itself is linked (through /proc/self/fd),
// whatever its name designates now; elsewhere, and where /proc is not
// mounted, the file under `name`.
move_status os_link_held(os_handle h, const char* name, const char* new_name);
// Swaps the entries of two names on one volume in one step, whatever they
// hold (Linux: renameat2 RENAME_EXCHANGE): done; absent when either has no
// entry; unsupported where the system or the volume has no such swap
// (Windows, FAT through FUSE); failed otherwise.
move_status os_exchange(const char* a, const char* b);
