// In-place replacement: the converted text takes the input file's place,
// and the previous text stays beside it under the input name with ".bak"
// appended. This room owns the temporary file from its name to its end.
//
// Calling sequence, at most once per run:
//   1. in_place_wanted(input_name, output_name) decides.
//   2. The caller opens the input; one that cannot be opened ends the run
//      before anything is created.
//   3. in_place_begin() creates the temporary file TMP<n>.$$$ in the
//      current directory: a new file that only its owner may read and
//      write, never an existing entry and never through a link. From here
//      on, a run that fails (fatal, or any other exit with status 1)
//      removes it through the exit path. The converted text goes to the
//      stream that in_place_begin returns.
//   4. in_place_commit() completes the replacement, or ends the run with a
//      diagnostic and status 1.
//
// What in_place_commit does, each step complete before the next:
//   a. The temporary file is written out, given the input's owner and
//      group where permitted and then its permission bits (without
//      set-user-ID or set-group-ID when the owner or group could not be
//      given), synced and closed; the input is closed.
//   b. The converted file gets a name of its own beside the input,
//      TMP<m>.$$$ in the input's folder: moved there, or from another
//      volume copied there whole and synced (and the first one removed).
//   c. The previous text becomes the backup in one step: a second name of
//      the input is renamed over the backup name, whatever the older
//      backup's read-only flag, while the older backup keeps a second
//      name of its own. Where the volume has no links, the older backup is
//      removed first and the input renamed to the backup name.
//   d. The converted file takes the input's name in one step; the older
//      backup's second name goes; on Windows the input's attributes are
//      set on the new file (and again on the backup).
// So at every moment the input name holds a whole text, the previous or
// the converted one, and the backup name the older backup or the whole
// previous text.
//
// What each failure leaves (the message; the files):
//   - every one of the 65535 names taken: 一時ファイルを作成できません;
//     nothing made.
//   - the temporary file cannot be created: ファイル TMP<n>.$$$ を
//     オープンできません; nothing made.
//   - a read or write fails during the conversion, or in step a:
//     the read or write message; the temporary file removed.
//   - step b fails in the input's folder: ファイル IN を IN.bak に
//     名前変更できません (that folder takes no new name); from another
//     volume, the copy fails: ファイル TMP<n>.$$$ を IN に名前変更
//     できません. The temporary file and any partial copy removed.
//   - step c fails: ファイル IN を IN.bak に名前変更できません; step d
//     fails: ファイル TMP<n>.$$$ を IN に名前変更できません. Everything
//     made is removed and the older backup put back under its name.
//     Without links the older backup is gone already, and the input is
//     renamed back; should that fail too, the previous text stays under
//     the backup name and the converted one under TMP<m>.$$$.
// In every case the input and the older backup are otherwise as they were.
// A run killed at any moment may leave TMP<n>.$$$ files in the current
// directory and in the input's folder, and nothing else.
#pragma once

#include "text/text_stream.h"

// True when the output is the input itself: "-o" alone, the input's own
// name with ASCII letters in any case, or another name of the same file.
bool in_place_wanted(const char* input_name, const char* output_name);

struct in_place {
    const char* input_name;
    text_in* input;
    unsigned flags;  // the input's attributes by name (Win32)
    char temp_name[16];
    text_out out;
};

// Steps 3 and 4 above. The input stays open until the commit, which
// closes it: an open file's name cannot move on Windows.
text_out* in_place_begin(in_place* r, const char* input_name, text_in* input);
void in_place_commit(in_place* r);

// The names compare equal with only the ASCII letters a to z folded.
bool names_equal(const char* a, const char* b);
