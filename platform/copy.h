// The copy to a new file, built on the calls above once (copy.cpp).
#pragma once

#include "platform/names.h"

// Copies a file to a new one (never over an existing entry: name_taken),
// given what guards the file that `guards` reads (os_copy_owner_mode: the
// input's, never a temporary file's, which its volume may not have held),
// synced: done, name_taken or failed. A failed copy leaves nothing under
// the new name, or where the half-made copy cannot be removed, left.
move_status file_copy_new(const char* from, const char* to, os_handle guards);
// file_copy_new from the file that h reads, from its first byte, guarded as it is.
move_status file_copy_held(os_handle h, const char* to);
