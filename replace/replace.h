// In-place replacement: the converted text takes the input file's place,
// and the previous text stays beside it under the input name with ".bak"
// appended. This room owns every name that a replacement makes, from its
// making to its end. Its calls never print and never end the process: each
// says what failed in a replace_result, and the caller tells the user.
//
// Calling sequence, once per replacement (a process, a test's, may run many):
//   0. replace_clean_up_always(tell), once: from then on this room undoes a
//      replacement under way by itself when the run ends by an interrupt
//      (SIGINT, SIGTERM, SIGHUP; the console events on Windows) or exits
//      before replace_commit, and hands `tell` what it could not undo.
//   1. replace_begin(input_name, ...) waits for its turn, opens the input
//      (a regular file) and creates the temporary file; the converted text
//      goes from and to the two streams it gives. First, before anything
//      is made, it refuses (place) an input whose backup name or whose
//      folder with TMP65535.$$$ the system's calls would not take
//      (os_name_fits: a full path of MAX_PATH or more on Windows), as names
//      made there could be neither used nor removed.
//   2. replace_commit() completes the replacement, or undoes it.
//   A run that fails between 1 and 2 calls replace_rollback(), or exits.
//
// Turns: every replacement in a folder takes that folder's one lock
// (flock on the folder, a named mutex for its identity on Windows) before
// anything is opened or made, and then the input's own. So runs on a file,
// its backup and the backup's backup take turns whatever their names do
// meanwhile, and no two runs wait for each other. A wait ends at once on an
// interrupt, which then undoes what the run made, as a failure does.
//
// Guarantees, at every moment and whatever fails: the input name holds a
// whole text, the previous or the converted one; the backup name the older
// backup or the whole previous text (but for the moment where an older
// backup moved aside on a volume without links is under TMP<k>.$$$ alone,
// and under Wine, which shows no symbolic link, a link to the input under
// the backup name, which shows the converted text from f until the previous
// text is renamed over it).
// Someone else's newer file under the input name is never replaced: on
// Linux the converted text and the input's entry swap in one step, and a
// swap that took out anything but the file read is swapped back; elsewhere
// (Windows, a volume without the swap) the name is looked at just before.
// A failed commit undoes every step, newest first: the input and the older
// backup are as they were, under their own names.
//
// Rights: the converted text, and a backup that is a copy, get what guards
// the input (os_copy_owner_mode), read from the input itself, never from
// the temporary file or its folder: a copy from another volume, whose
// temporary file may have held none of it, is given it again.
//
// Lifetimes: the names, streams and locks belong to this room from
// replace_begin until the replacement ends; every name a result gives
// stays valid until the next replace_begin; the input's name is the
// caller's, and must live as long.
#pragma once

#include "text/text_stream.h"

enum class replace_step {
    none,           // nothing failed
    no_temp_name,   // every temporary name in the current directory taken
    open_input,     // name: the input, which cannot be opened
    not_regular,    // name: the input, not a regular file
    create_temp,    // name: the temporary file, which cannot be created
    write_temp,     // a. name: the temporary file
    place,          // b. in the input's folder, or names there too long (begin): name the input, to its backup
    copy,           // b. from another volume: name the temporary file, to the input
    keep_previous,  // c. name the input, to its backup
    keep_older,     // d. name the input, to its backup
    make_backup,    // e. name the input, to its backup
    replace_input,  // f. name the temporary file, to the input
    input_changed,  // before d and at f: name the input, which no longer designates the file read, to its backup
};

// A name that the replacement left where it should not be.
struct replace_left {
    enum kind_t { not_removed, not_put_back } kind;
    const char* name;  // the name left
    const char* to;    // not_put_back: the name it belongs under
    int error;         // the system's code for why (os_last_error)
};

// The most a replacement leaves: each of the list's four names once, and
// one name made by the call that failed.
const int replace_max_left = 5;

struct replace_result {
    replace_step failed;  // none when the call did what it should
    const char* name;     // the names the failure is about (see replace_step)
    const char* to;
    int error;            // the system's code for the failure (os_last_error), 0 when none
    // The names left, in the order they were met: after the failure.
    replace_left left[replace_max_left];
    int left_count;
};

struct replace_streams {
    text_in* in;
    text_out* out;
    const char* temp_name;  // what a failed write of the conversion names
};

// What the room could not undo by itself; called from the signal handler
// on an interrupt (async-signal-safe calls only).
typedef void (*replace_teller)(const replace_result* res);

// Step 0 above.
void replace_clean_up_always(replace_teller tell);
// Step 1 above. False when it failed: nothing is left then, and the locks
// are given up.
bool replace_begin(const char* input_name, replace_streams* streams, replace_result* result);
// Step 2 above. True when the replacement is complete, which it may be with
// names left (result->left_count > 0); false when it failed, and was undone.
bool replace_commit(replace_result* result);
// Undoes now whatever the replacement did and removes every name it made,
// newest first, and gives up the locks; nothing when no replacement is
// under way. The names it could not remove or put back are in result->left.
void replace_rollback(replace_result* result);
