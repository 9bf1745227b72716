// In place, as the user sees it: whether the output is the input itself,
// and the replacement of replace/replace.h (its contract: the calling
// sequence, the steps and what each failure leaves) with the program's
// messages and exit status for what it reports.
//
// Calling sequence, at most once per run:
//   1. in_place_wanted(input_name, output_name) decides.
//   2. in_place_begin(input_name) gives the streams of the conversion, or
//      ends the run with the failure's message and status 1. From here on,
//      a run that fails (fatal, or any other exit with status 1) undoes the
//      replacement through the exit path (in_place_rollback). It first
//      installs the interrupt handler (os_on_interrupt: SIGINT, SIGTERM,
//      SIGHUP; the console events on Windows), which undoes the replacement
//      as a failure does, names what it could not remove or put back with
//      the same messages, written at once, and lets the signal end the run
//      (128+n from a shell; status 1 on Windows). An interrupt says nothing
//      itself. Runs that are not in place keep the signals' default action
//      (on Windows status 1, from the start: os_init).
//   3. in_place_commit() completes the replacement, or ends the run with
//      the failure's message and status 1; a name the run made and could
//      not remove is named, with status 1, after a complete replacement too.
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
// The exit path of a failed run: undoes whatever replacement is under way
// and names what it could not remove or put back; nothing when none is.
void in_place_rollback();
