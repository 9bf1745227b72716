// The input's lock, and the backup's (locks_posix.cpp, locks_win32.cpp).
#pragma once

#include "platform/identity.h"

enum class open_status { opened, failed, not_regular };
// Opens a regular file for reading and waits until this process holds its
// lock, which other runs wait on in turn and the system drops when the
// process ends; on return the name still designates the file that *h reads.
// not_regular for a device, FIFO or socket, failed for a directory or any
// other failure, neither ever waiting. Where the file system has no locks,
// the file is opened unlocked (*lock is then no_handle).
open_status os_open_locked(const char* name, os_handle* h, os_handle* lock);
// Gives the lock up; no_handle does nothing.
void os_unlock(os_handle lock);
// Waits until this process holds the lock of the regular file under `name`
// too (the lock os_open_locked takes), and returns it; no_handle when there
// is no such file, it is the file `held`, or it cannot be locked. It waits
// only where no chain of runs, each holding its input and waiting for its
// backup's lock, can come back to this one: `by` (the input's name) is no
// symbolic link, and `name` is a regular file of one name; elsewhere it
// takes the lock only when it is free.
os_handle os_lock_also(const char* name, const char* by, const os_file_id& held);
