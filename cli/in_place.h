// In place, as the user sees it: whether the output is the input itself,
// and the replacement of replace/replace.h with the program's messages and
// exit status for what it reports.
//
// Calling sequence, at most once per run:
//   1. in_place_wanted(input_name, output_name) decides.
//   2. in_place_begin(input_name) gives the streams of the conversion, or
//      ends the run with the failure's message and status 1. From here on
//      the replacement room undoes the replacement by itself when the run
//      fails (fatal, any other exit with status 1) or is interrupted
//      (SIGINT, SIGTERM, SIGHUP; the console events on Windows), and this
//      side names what it could not remove or put back, written at once.
//      An interrupt says nothing itself, and ends the run by its signal
//      (128+n from a shell; status 1 on Windows). Runs that are not in
//      place keep the signals' default action (on Windows status 1, from
//      the start: os_init).
//   3. in_place_commit() completes the replacement, or ends the run with
//      the failure's message and status 1; a name the run made and could
//      not remove is named, with status 1, after a complete replacement too.
//
// The messages, by the result's step (replace/replace.h):
//   no_temp_name                       一時ファイルを作成できません
//   open_input, create_temp (NAME)     ファイル NAME をオープンできません
//   not_regular (IN)                   ファイル IN を置換できません
//   write_temp (TMP<n>.$$$)            ファイル TMP<n>.$$$ に書き込めません
//   place, copy, keep_previous, keep_older, make_backup, replace_input,
//   input_changed (NAME to TO)         ファイル NAME を TO に名前変更できません
// each with its reason on standard error (cli/diag.cpp), and after it, for
// each name left:
//   not_removed (NAME)                 ファイル NAME を削除できません
//   not_put_back (NAME to TO)          ファイル NAME を TO に名前変更できません
#pragma once

#include "replace/replace.h"

// True when the output is the input itself: "-o" alone, the input's own
// name (on Windows with ASCII letters in any case, on POSIX byte for byte),
// or another name of the same file.
bool in_place_wanted(const char* input_name, const char* output_name);

// The names compare equal with only the ASCII letters a to z folded.
bool names_equal(const char* a, const char* b);

// Steps 2 and 3 above.
replace_streams in_place_begin(const char* input_name);
void in_place_commit();
