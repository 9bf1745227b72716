// The operating system, and nothing above it: byte I/O on handles and the
// file operations built on it. posix.cpp and win32.cpp implement the os_
// primitives; files.cpp builds the rename that may cross volumes on them.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Byte I/O -------------------------------------------------------------

// A file descriptor on POSIX, a HANDLE on Win32.
typedef intptr_t os_handle;
const os_handle no_handle = -1;

// Called once at start-up: a write to a closed pipe or beyond a file size
// limit must be a write failure, not a signal, and a closed standard stream
// must not lend its number to the next file opened.
void os_init();

os_handle os_stdin();
// no_handle when the run began without a standard output.
os_handle os_stdout();
bool os_is_terminal(os_handle h);

// Opens an existing file for reading; no_handle when it cannot be opened or
// is a directory.
os_handle os_open_read(const char* name);
// Opens a file for writing, created or emptied; no_handle on failure, and
// also where it is the file that `reading` reads (by its volume and index,
// as os_handle_id tells), which is then never emptied. `reading` may be
// no_handle or any handle, a pipe's too.
os_handle os_open_write(const char* name, os_handle reading);

enum class open_status { opened, failed, not_regular };
// Opens a regular file for reading and waits until this process holds its
// lock, which other runs wait on in turn and the system drops when the
// process ends; on return the name still designates the file that *h reads.
// not_regular for a device, FIFO or socket, failed for a directory or any
// other failure, neither ever waiting. Where the file system has no locks,
// the file is opened unlocked (*lock is then no_handle).
open_status os_open_locked(const char* name, os_handle* h, os_handle* lock);
// Gives the lock up; no_handle does nothing.
void os_unlock(os_handle lock);

// A file's identity: its volume and its index there, as the system gives
// them (under Wine one volume for every Unix file system of drive Z:).
struct os_file_id {
    uint64_t volume, index;
};
bool os_handle_id(os_handle h, os_file_id* id);
// True when the name, following links as an open does, designates the file
// of that identity.
bool os_names_file(const char* name, const os_file_id& id);
// Waits until this process holds the lock of the regular file under `name`
// too (the lock os_open_locked takes), and returns it; no_handle when there
// is no such file, it is the file `held`, or it cannot be locked. It waits
// only where no chain of runs, each holding its input and waiting for its
// backup's lock, can come back to this one: `by` (the input's name) is no
// symbolic link, and `name` is a regular file of one name; elsewhere it
// takes the lock only when it is free.
os_handle os_lock_also(const char* name, const char* by, const os_file_id& held);

// refused: the folder takes no new file from this user (no permission to
// write it, a read-only volume).
enum class create_status { created, name_taken, refused, failed };
// Creates a new file readable and writable by its owner only (on Win32 a
// protected DACL for the process's user alone, where its user is known),
// never through a link and never over an existing entry.
create_status os_create_new(const char* name, os_handle* h);

// Bytes read (> 0), 0 at the end of the input, -1 when the read failed.
// A broken pipe is the end of the input. Reads and writes wait on a handle
// that is not ready, even one that another process made non-blocking.
long os_read(os_handle h, void* buf, size_t n);
// Writes all n bytes or fails.
bool os_write(os_handle h, const void* buf, size_t n);
struct byte_span {
    const unsigned char* p;
    size_t n;
};
// Writes all the spans, in order, or fails.
bool os_write_spans(os_handle h, const byte_span* spans, int count);
// Spans shorter than this are cheaper copied together than written each as
// its own span to h.
size_t os_span_min(os_handle h);
bool os_sync(os_handle h);
// Back to the file's first byte.
bool os_rewind(os_handle h);
bool os_close(os_handle h);
// Gives `to` what guards `from`. POSIX: the owner and group where
// permitted; on Linux the extended attributes (user.*, trusted.* and
// security.*, but never security.capability, security.ima or security.evm,
// which vouch for the old bytes) and the access ACL; then the permission
// bits, without set-user-ID when the owner could not be given, without
// set-group-ID when the group could not. Where the ACL cannot be given, the
// group bits are what its owning-group entry grants within its mask, never
// the mask itself. False when the disk fails or the bits could not be set;
// a file system that holds no bits (FAT), no ACL or not that attribute, or
// an attribute the process may not read or write, is no failure. Win32: the
// DACL of `from` as it is, inherited entries and protection included; where
// it cannot be read or given, `to` keeps its owner-only rules (os_create_new);
// never false. Attributes by name go with os_rename_over.
bool os_copy_owner_mode(os_handle from, os_handle to);

// ---- Interrupts ---------------------------------------------------------------

// From now on an interrupt, a terminate or a hang-up (SIGINT, SIGTERM,
// SIGHUP; on Windows Ctrl-C, Ctrl-Break and the console window closed, its
// user logging off or the system shutting down) calls `handler`, then ends
// the process as the signal does (its default action, which a shell shows
// as 128+n) or with status 1 on Windows. On POSIX the handler runs in the
// signal handler: it may make only async-signal-safe calls. On Windows it
// runs on a thread of its own while the main thread goes on, so what the
// two share must be taken in turns (os_hold_interrupts). A second signal
// waits while the handler runs.
void os_on_interrupt(void (*handler)());
// From hold to release, an interrupt waits; nested holds release at the
// outermost. On Windows the handler's thread waits for the release and
// keeps the main thread from holding again.
void os_hold_interrupts();
void os_release_interrupts();

[[noreturn]] void os_exit(int status);
unsigned long os_process_id();
// The system's code for why the last call above failed (errno on POSIX,
// GetLastError on Win32), read before any other call; 0 for none.
int os_last_error();
// Sets what os_last_error answers: a clean-up after a failure keeps the
// failure's code.
void os_set_last_error(int error);

// ---- File operations --------------------------------------------------------

// Longer than any name that the system opens, in bytes.
#if defined(_WIN32)
const size_t os_path_max = 0x10000;
#else
const size_t os_path_max = 4096;
#endif

// The rules of the platform's names. A Shift_JIS lead byte: the byte after
// it is the second half of one character, whatever its value.
inline bool sjis_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// Whether `b`, a name equal to `a` but for the case of ASCII letters, names
// the file that `a` names. Always on Win32, whose names fold case. On POSIX
// the same bytes, or a volume that folds case (FAT, an SMB share): there
// `b` names one file with `a` (same_file), or, where the volume numbers
// each spelling apart (FAT through FUSE, a share without server inode
// numbers), `b` has no folder entry spelled so and both names show one
// size and one pair of times.
bool os_same_name_folded(const char* a, const char* b);
// Whether the system's calls take a name this long: on Win32 its full path
// (a relative name's after the current folder's) shorter than MAX_PATH, as
// the ANSI calls need (ERROR_FILENAME_EXCED_RANGE when not); on POSIX
// always, where a call refuses a longer name as it comes.
bool os_name_fits(const char* name);
// How many bytes of the name are its folder, the last separator included:
// "/" everywhere; on Win32 also the backslash and a drive's ":", never the second
// byte of a double-byte character.
size_t os_dir_len(const char* name);

// Removes a file's name, read-only or not; true when no file of that name is
// left. other_name, where it is another name of the same file, keeps the
// file as it was: Win32 takes a read-only flag off to remove a name, and the
// flag is the file's, under all its names.
bool file_remove(const char* name, const char* other_name = nullptr);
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
// True when the name's own entry is a directory (a link to one is not).
bool is_directory(const char* name);
// True when both names exist and designate the same file: on POSIX the
// same device and inode; on Win32 all that the system tells agrees, the
// volume serial, the file index, the size, and the times of creation and
// last write. Still one file to Win32: two files on two volumes of one
// serial (Wine gives one to every Unix file system under a drive, and a
// cloned disk keeps its serial) with one index (fresh Unix file systems
// number their first files alike), one size and the same two times to the
// file system's precision (a clock tick on tmpfs); and on ReFS two files
// whose 128-bit ids share their low 64 bits. Without a volume serial (a
// handle that Wine inherited from a Linux parent) the index, size and
// times alone. And a file being written meanwhile may differ from itself.
bool same_file(const char* a, const char* b);
// True when both names exist and are one entry's, never following a link
// at either (two hard links of a file are; a symbolic link and its target
// are not). Wine shows no symbolic link: there it is same_file.
bool same_entry(const char* a, const char* b);

// left: failed, and the new name, which the call made, could not be
// removed again (os_last_error is the failure's).
enum class move_status { done, name_taken, other_volume, unsupported, absent, failed, left };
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
// Copies a file to a new one (never over an existing entry: name_taken),
// given what guards the file that `guards` reads (os_copy_owner_mode: the
// input's, never a temporary file's, which its volume may not have held),
// synced: done, name_taken or failed. A failed copy leaves nothing under
// the new name, or where the half-made copy cannot be removed, left.
move_status file_copy_new(const char* from, const char* to, os_handle guards);
// file_copy_new from the file that h reads, from its first byte, guarded as it is.
move_status file_copy_held(os_handle h, const char* to);

// ---- The user's locale ---------------------------------------------------------
// The character set in which the user reads the texts asked for by name
// (--help, --version): Shift_JIS or UTF-8 where it can show Japanese, ascii
// (English) otherwise. POSIX: the messages' locale (LC_ALL, LC_MESSAGES,
// LANG) decides C or not, LC_CTYPE's codeset the set. Win32: the console's
// code page, else the ANSI one; 932 alone is Shift_JIS. Nothing else the
// program does is changed by asking.
enum class os_charset { ascii, utf8, sjis };
os_charset os_user_charset();
