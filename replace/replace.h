// In-place replacement: the converted text takes the input file's place,
// and the previous text stays beside it under the input name with ".bak"
// appended. This room owns every name that a replacement makes, from its
// making to its end. Its calls never print and never end the process: each
// says what failed in a replace_result, and the caller tells the user.
//
// Calling sequence, once per replacement; the next may begin after
// replace_commit or replace_rollback (so a process, a test's, may run many):
//   1. replace_begin(input_name, ...) first refuses, before anything is
//      made, an input whose backup name or whose folder with TMP65535.$$$
//      the system's calls would not take (os_name_fits: a full path of
//      MAX_PATH or more on Windows), as names made there could be neither
//      used nor removed. It opens the input, which must be a
//      regular file, and waits until no other run holds it: runs on one
//      file take turns, each working on the result of the one before. The
//      lock is the system's (flock on POSIX, a named mutex for the file's
//      identity on Windows), so it goes with a run that dies. Then it
//      creates the temporary file TMP<n>.$$$ in the current directory: a
//      new file that only its owner may read and write, never an existing
//      entry and never through a link. Where the current directory takes
//      no new file (no permission to write it, a read-only volume:
//      EACCES, EPERM, EROFS; ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT), it
//      is made so beside the input instead, TMP<n>.$$$ in the input's
//      folder. The converted text is read from and written to the two
//      streams it gives.
//   2. replace_commit() completes the replacement and gives up the lock,
//      or undoes what it did and says what failed.
//   A run that ends otherwise after step 1 (a failed read or write of the
//   conversion, any other exit with status 1) calls replace_rollback(),
//   which removes the temporary file.
//
// Lifetimes: the replacement's names, streams and lock belong to this room
// from replace_begin until the replacement ends; nothing of it lives on a
// caller's stack, and every name a result gives stays valid until the next
// replace_begin; the input's name is the caller's, and must live as long.
// The input stays open until step c has made its second name (an open
// file's name cannot move on Windows); the lock outlives it.
//
// What replace_commit does, each step complete before the next:
//   a. The temporary file is written out, given what guards the input
//      (os_copy_owner_mode: its owner and group where permitted, on Linux
//      its extended attributes and its access ACL, or none where it has
//      none, then its permission bits, without set-user-ID or set-group-ID
//      when the owner or group could not be given; what the file system
//      cannot hold is no failure; on Windows the input's DACL, under Wine
//      none), synced and closed.
//   b. The converted file gets a name of its own beside the input,
//      TMP<m>.$$$ in the input's folder: moved there, or from another
//      volume copied there whole, given what guards the input (read from
//      the input again, never from the temporary file, whose volume may
//      hold none of it) and synced.
//   c. The previous text gets a second name beside the input, TMP<p>.$$$,
//      made of the file that the run holds and read, whatever its name
//      designates now: on Linux a hard link of the open file (through
//      /proc/self/fd; where /proc is not mounted, and on Windows, a link
//      of the name, which the check below covers), or where the volume
//      gives no link, a whole copy read from the open file, synced. First,
//      an input that another program holds open is refused: not shared for
//      deletion, as keep_previous; shared for deletion, which still keeps
//      its name from being replaced on Windows, as step f's replace_input
//      (os_may_replace), before a name of it is made. The input is closed.
//      Then the run waits for the lock of the file under the backup name,
//      where that is a regular file other than the input, so that runs on
//      a file and on its backup take turns (the input's lock first, then
//      the backup's): it waits only where no chain of such waits can come
//      back to it (the input name is no symbolic link, and the backup a
//      regular file of one name), and elsewhere takes the lock only when
//      it is free.
//   Before d, and again before f: the input name must still designate the
//   file that the run read (by its volume and index; under Wine one volume
//   stands for every Unix file system). Someone else's newer file under it
//   is never replaced: the run fails (input_changed) and undoes.
//   d. The older backup, if any, is kept aside as TMP<k>.$$$: by a link
//      of its own, or where that fails, moved there by a rename. The backup
//      name is an entry of its own: a symbolic link there is linked or
//      moved itself, never followed, and only a folder itself is no backup.
//   e. The previous text's second name is renamed over the backup name in
//      one step, whatever the older backup's read-only flag; a symbolic
//      link there is replaced like any other file. Where the backup name is
//      already a name of the previous text (a hard link of the input), such
//      a rename would change nothing: the backup stays, and the second name
//      goes in step g. Wine shows no symbolic link, so there a link to the
//      input looks so too: after f it names the converted file, and the
//      second name is renamed over it then (failing that, the run is
//      complete with a not_put_back entry, TMP<p>.$$$ to IN.bak).
//   f. The converted file takes the input's name in one step; on Windows
//      the input's attributes are set on it (and again on the backup).
//   g. The older backup's name aside goes, and from another volume the
//      temporary file in the current directory.
// So at every moment the input name holds a whole text, the previous or
// the converted one, and the backup name the older backup or the whole
// previous text, but between d and e, when an older backup moved aside
// (a volume without links) is under TMP<k>.$$$ alone, and under Wine
// between f and the rename after it, when a symbolic link to the input
// under the backup name shows the converted text (the previous one is then
// under TMP<p>.$$$).
//
// What each failure leaves (the step and names of the result, the message
// that the program gives for it; the files):
//   - every one of the 65535 names taken: no_temp_name,
//     一時ファイルを作成できません; nothing made.
//   - the input cannot be opened: open_input (name: IN), ファイル IN を
//     オープンできません; it is not a regular file (a device, FIFO or
//     socket): not_regular (IN), ファイル IN を置換できません. Nothing made
//     in either case.
//   - the temporary file cannot be created, in the current directory nor,
//     where that folder refused it, beside the input: create_temp (the name
//     in the current directory, TMP<n>.$$$, and that folder's error),
//     ファイル TMP<n>.$$$ をオープンできません; nothing made.
//   - a read or write fails during the conversion (the caller's read or
//     write message, then replace_rollback), or in step a: write_temp
//     (TMP<n>.$$$), ファイル TMP<n>.$$$ に書き込めません; the temporary
//     file removed.
//   - step b fails in the input's folder, or step 1 finds the names there
//     too long: place (IN to IN.bak), ファイル IN を IN.bak に名前変更で
//     きません (that folder takes no new name; nothing made when too long);
//     from another volume, the copy fails: copy (TMP<n>.$$$ to IN),
//     ファイル TMP<n>.$$$ を IN に名前変更できません.
//   - steps c, d or e fail: keep_previous, keep_older or make_backup (IN
//     to IN.bak), ファイル IN を IN.bak に名前変更できません; the input
//     name designates another file before d or f: input_changed (IN to
//     IN.bak), the same message; step f fails: replace_input (TMP<n>.$$$
//     to IN), ファイル TMP<n>.$$$ を IN に名前変更できません.
//   After any of these, what was done is undone in reverse: every name made
//   is removed and the older backup put back under its name, so the input
//   and the older backup are as they were, and on Windows every name the
//   undo touches keeps the attributes that go by name (an older backup kept
//   aside by a link shares its read-only flag with its name aside).
//   - a name that the run made and cannot remove: a not_removed entry of
//     the result's left, ファイル NAME を削除できません, after the run's own
//     message if it failed, and status 1 even when the replacement itself
//     is complete. So also the half-made copy of steps b or c, and the
//     name claimed by an empty file where a rename cannot refuse to
//     replace (FAT, steps b and d), when the failed call cannot remove it:
//     right after the step's message (its error is the step's). An older backup that cannot be put back: a not_put_back
//     entry (TMP<k>.$$$ to IN.bak), ファイル TMP<k>.$$$ を IN.bak に
//     名前変更できません, naming where it is.
// A run killed at any moment (SIGKILL, or a signal the caller does not
// handle) may leave TMP<n>.$$$ files in the current directory and in the
// input's folder, and nothing else.
//
// The names a replacement made and the steps that undo them are one list
// of fixed size in this room (replace.cpp), which a failed commit,
// replace_rollback and step g empty, newest first. An entry is written
// whole, its name in a buffer of the room's, before the list's count takes
// it in, and each later change of an entry is one store of a sig_atomic_t,
// so that replace_rollback may be called from a signal handler with a
// result of the handler's own: it allocates nothing and makes only the file
// calls of platform/, which are async-signal-safe on POSIX. Between a call
// that makes or moves a name and the store that records it, the list is
// one step behind, and an undo takes an entry out before it is undone; so
// this room holds interrupts off (os_hold_interrupts) from the creation of
// the temporary file until its entry, across steps b to g (the rename of
// the previous text's second name after f, where Wine hid a link to the
// input, included), and across every undo. A handler installed with
// os_on_interrupt thus always finds the list whole: an interrupt during the
// commit's moves waits until the replacement is complete or undone, copies
// included. On Windows the handler runs on a thread of its own and takes
// the same hold, for good.
#pragma once

#include "text/text_stream.h"

enum class replace_step {
    none,           // nothing failed
    no_temp_name,   // every temporary name in the current directory taken
    open_input,     // name: the input, which cannot be opened
    not_regular,    // name: the input, not a regular file
    create_temp,    // name: the temporary file, which cannot be created
    write_temp,     // a. name: the temporary file
    place,          // b. in the input's folder: name the input, to its backup
    copy,           // b. from another volume: name the temporary file, to the input
    keep_previous,  // c. name the input, to its backup
    keep_older,     // d. name the input, to its backup
    make_backup,    // e. name the input, to its backup
    replace_input,  // f. name the temporary file, to the input
    input_changed,  // before d and f: name the input, which no longer designates the file read, to its backup
};

// A name that the replacement left where it should not be.
struct replace_left {
    enum kind_t { not_removed, not_put_back } kind;
    const char* name;  // the name left
    const char* to;    // not_put_back: the name it belongs under
    int error;         // the system's code for why (os_last_error)
};

// More than a replacement can leave: the list's four names, the backup
// name and the previous text's second name at step e, each once.
const int replace_max_left = 8;

struct replace_result {
    replace_step failed;  // none when the call did what it should
    const char* name;     // the names the failure is about (see replace_step)
    const char* to;
    int error;            // the system's code for the failure (os_last_error), 0 when none
    // The names left, in the order they were met; the first left_before of
    // them before the failure, the others while undoing after it.
    replace_left left[replace_max_left];
    int left_count;
    int left_before;
};

struct replace_streams {
    text_in* in;
    text_out* out;
    const char* temp_name;  // what a failed write of the conversion names
};

// Step 1 above. False when it failed: nothing is left then, and the lock is
// given up.
bool replace_begin(const char* input_name, replace_streams* streams, replace_result* result);
// Step 2 above. True when the replacement is complete, which it may be with
// names left (result->left_count > 0); false when it failed, and was undone.
bool replace_commit(replace_result* result);
// Undoes now whatever the replacement did and removes every name it made,
// newest first, and gives up the lock; nothing when no replacement is under
// way. The names it could not remove or put back are in result->left.
void replace_rollback(replace_result* result);
