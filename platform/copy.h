// The copy to a new file, built on the calls above once (copy.cpp).
#pragma once

#include "platform/names.h"

// Copies a file to a new one (never over an existing entry: name_taken),
// with the source's owner and permission bits, synced: done, name_taken or
// failed. A failed copy leaves nothing under the new name, or where the
// half-made copy cannot be removed, left.
move_status file_copy_new(const char* from, const char* to);
// file_copy_new from the file that h reads, from its first byte.
move_status file_copy_held(os_handle h, const char* to);
