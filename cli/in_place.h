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
// What each failure leaves (the message, then the files):
//   - no name is free (all 65535 taken): 一時ファイルを作成できません;
//     nothing created.
//   - the temporary file cannot be created: ファイル TMP<n>.$$$ を
//     オープンできません; nothing created.
//   - a read or write fails during the conversion, or the temporary file
//     cannot be given the input's permission bits, synced or closed: the
//     read or write message; the temporary file removed; input and older
//     backup untouched.
//   - the input cannot take the backup name: ファイル IN を IN.bak に
//     名前変更できません; the temporary file removed, the input untouched,
//     an older backup already removed.
//   - the converted file cannot take the input name (on another volume it
//     is copied beside the input first, and the copy removed on failure):
//     ファイル TMP<n>.$$$ を IN に名前変更できません; the input moved back
//     from the backup name, the temporary file removed. Only when that
//     move back fails too is the previous text left under the backup name
//     alone.
// A run killed at any moment keeps the previous text whole under the input
// name or the backup name; a TMP<n>.$$$, or a partial IN.<n>.$$$ beside
// the input, may then remain.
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
