// What guards a file (guards_posix.cpp, guards_win32.cpp).
#pragma once

#include "platform/io.h"

// Gives `to` what guards `from`, and only that. POSIX: the owner and group
// where permitted; on Linux the extended attributes (user.*, trusted.* and
// security.*, but never security.capability, security.ima or security.evm,
// which vouch for the old bytes) and the access ACL, or where `from` has
// none, none (not one that `to` inherited from its folder's default ACL);
// then the permission bits, without set-user-ID when the owner could not be
// given, without set-group-ID when the group could not. Where the ACL
// cannot be given, the group bits are what its owning-group entry grants
// within its mask, never the mask itself. False when the disk fails (a full
// one too) or the bits could not be set; a file system that holds no bits
// (FAT), no ACL or not that attribute, an attribute too big for it (ENOSPC
// while it has room for far more: ext4 holds one block of them), or an
// attribute the process may not read or write, is no failure. Win32: the
// DACL of `from` as it is, inherited entries and protection included; where
// it cannot be read or given, `to` keeps its owner-only rules (os_create_new);
// under Wine none, as Wine would give the group the owner's bits; never
// false. Attributes by name go with os_rename_over.
bool os_copy_owner_mode(os_handle from, os_handle to);
