// In-place replacement: the converted text takes the input file's place,
// and the previous text stays beside it under the input name with ".bak"
// appended. This room owns the temporary file from its name to its end.
//
// Calling sequence, at most once per run:
//   1. in_place_wanted(input_name, output_name) decides.
//   2. in_place_begin(input_name) opens the input, which must be a regular
//      file, and waits until no other run holds it: runs on one file take
//      turns, each working on the result of the one before. The lock is the
//      system's (flock on POSIX, a named mutex for the file's identity on
//      Windows), so it goes with a run that dies. Then it creates the
//      temporary file TMP<n>.$$$ in the current directory: a new file that
//      only its owner may read and write, never an existing entry and never
//      through a link. From here on, a run that fails (fatal, or any other
//      exit with status 1) removes it through the exit path. The converted
//      text is read from and written to the two streams it returns.
//   3. in_place_commit() completes the replacement and gives up the lock,
//      or ends the run with a diagnostic and status 1.
//
// Lifetimes: the replacement's names, streams and lock belong to this room
// from in_place_begin to the end of the process; nothing of it lives on a
// caller's stack. The input stays open until the commit, which closes it
// (an open file's name cannot move on Windows); the lock outlives it.
//
// What in_place_commit does, each step complete before the next:
//   a. The temporary file is written out, given the input's owner and
//      group where permitted and then its permission bits (without
//      set-user-ID or set-group-ID when the owner or group could not be
//      given; bits that the file system cannot hold are no failure),
//      synced and closed; the input is closed.
//   b. The converted file gets a name of its own beside the input,
//      TMP<m>.$$$ in the input's folder: moved there, or from another
//      volume copied there whole and synced.
//   c. The previous text gets a second name beside the input, TMP<p>.$$$:
//      a hard link, or where the volume gives none, a whole copy, synced.
//   d. The older backup, if any, is kept aside as TMP<k>.$$$: by a link
//      of its own, or where that fails, moved there by a rename.
//   e. The previous text's second name is renamed over the backup name in
//      one step, whatever the older backup's read-only flag.
//   f. The converted file takes the input's name in one step; on Windows
//      the input's attributes are set on it (and again on the backup).
//   g. The older backup's name aside goes, and from another volume the
//      temporary file in the current directory.
// So at every moment the input name holds a whole text, the previous or
// the converted one, and the backup name the older backup or the whole
// previous text, but between d and e, when an older backup moved aside
// (a volume without links) is under TMP<k>.$$$ alone.
//
// What each failure leaves (the message; the files):
//   - every one of the 65535 names taken: 一時ファイルを作成できません;
//     nothing made.
//   - the input cannot be opened: ファイル IN をオープンできません; it is
//     not a regular file (a device, FIFO or socket): ファイル IN を置換
//     できません. Nothing made in either case.
//   - the temporary file cannot be created: ファイル TMP<n>.$$$ を
//     オープンできません; nothing made.
//   - a read or write fails during the conversion, or in step a:
//     the read or write message; the temporary file removed.
//   - step b fails in the input's folder: ファイル IN を IN.bak に
//     名前変更できません (that folder takes no new name); from another
//     volume, the copy fails: ファイル TMP<n>.$$$ を IN に名前変更
//     できません.
//   - steps c, d or e fail: ファイル IN を IN.bak に名前変更できません;
//     step f fails: ファイル TMP<n>.$$$ を IN に名前変更できません.
//   After any of these, what was done is undone in reverse: every name made
//   is removed and the older backup put back under its name, so the input
//   and the older backup are as they were.
//   - a name that the run made and cannot remove: ファイル NAME を削除
//     できません, after the run's own message if it failed, and status 1
//     even when the replacement itself is complete. An older backup that
//     cannot be put back: ファイル TMP<k>.$$$ を IN.bak に名前変更
//     できません, naming where it is.
// A run killed at any moment may leave TMP<n>.$$$ files in the current
// directory and in the input's folder, and nothing else.
#pragma once

#include "text/text_stream.h"

// True when the output is the input itself: "-o" alone, the input's own
// name (on Windows with ASCII letters in any case, on POSIX byte for byte),
// or another name of the same file.
bool in_place_wanted(const char* input_name, const char* output_name);

// The names compare equal with only the ASCII letters a to z folded.
bool names_equal(const char* a, const char* b);

struct in_place_streams {
    text_in* in;
    text_out* out;
    const char* temp_name;  // what a failed write names
};

// Steps 2 and 3 above.
in_place_streams in_place_begin(const char* input_name);
void in_place_commit();
