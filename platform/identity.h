// Which file a name or a handle is (identity_posix.cpp, identity_win32.cpp).
#pragma once

#include "platform/io.h"

// A file's identity: its volume and its index there, as the system gives
// them (under Wine one volume for every Unix file system of drive Z:).
struct os_file_id {
    uint64_t volume, index;
};
bool os_handle_id(os_handle h, os_file_id* id);
// The identity of the file under a name, links followed; false when none.
bool os_name_id(const char* name, os_file_id* id);
// True when the name, following links as an open does, designates the file
// of that identity.
bool os_names_file(const char* name, const os_file_id& id);
// True when the name's own entry is a directory (a link to one is not).
bool os_is_directory(const char* name);
// True when both names exist and designate the same file: on POSIX the
// same device and inode; on Win32 the same volume serial and file index
// (the index alone without a serial: a handle that Wine inherited from a
// Linux parent). So one file to Win32 also: two files on two volumes of
// one serial (Wine gives one to every Unix file system under a drive, and
// a cloned disk keeps its serial) with one index (fresh Unix file systems
// number their first files alike), and on ReFS two files whose 128-bit
// ids share their low 64 bits: the safe mistake, where a wrong "two
// files" would empty the input.
bool os_same_file(const char* a, const char* b);
// True when both names exist and are one entry's, never following a link
// at either (two hard links of a file are; a symbolic link and its target
// are not). Wine shows no symbolic link: there it is os_same_file.
bool os_same_entry(const char* a, const char* b);
// Whether `b`, a name equal to `a` but for the case of ASCII letters, names
// the file that `a` names. Always on Win32, whose names fold case. On POSIX
// the same bytes, or both names on one volume and one file (os_same_file),
// or a volume that folds case, which may number each spelling apart (FAT
// through FUSE, a share without server inode numbers): one of the two
// names resolves though a part of it, in any place of its path, is listed
// in its folder in other case, or a folder cannot be listed.
bool os_same_name_folded(const char* a, const char* b);
