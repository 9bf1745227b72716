// The folder's lock, and the input's (locks_posix.cpp, locks_win32.cpp).
#pragma once

#include "platform/identity.h"

enum class open_status { opened, failed, not_regular };
// Opens a regular file for reading and waits until this process holds its
// lock, which other runs wait on in turn and the system drops when the
// process ends; on return the name still designates the file that *h reads.
// not_regular for a device, FIFO or socket, which is not opened (opening a
// FIFO lets a writer that waits on it go), failed for a directory or any
// other failure, neither ever waiting. Where the file system has no locks,
// the file is opened unlocked (*lock is then no_handle).
open_status os_open_locked(const char* name, os_handle* h, os_handle* lock);
// Gives the lock up; no_handle does nothing.
void os_unlock(os_handle lock);
// The rule of turns: waits until this process holds the lock of the
// folder that holds `name` (its folder part, "." for none), keyed by the
// folder's identity however it is spelled: flock on the folder itself on
// POSIX, a mutex named after its volume and index on Windows. The system
// drops it when the process ends; os_unlock gives it up. Nothing is opened
// but the folder. no_handle where the folder cannot be opened or its file
// system has no locks. An ordinary wait: an interrupt (os_on_interrupt)
// ends it.
os_handle os_lock_folder(const char* name);
