#include "platform/platform.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies all of src into dst and makes it durable. False on any failure.
bool copy_contents(os_handle src, os_handle dst) {
    // The one copy of a run; no memory to ask for, none to lack.
    static unsigned char buf[0x100000];
    for (;;) {
        long got = os_read(src, buf, sizeof buf);
        if (got == 0) break;
        if (got < 0 || !os_write(dst, buf, static_cast<size_t>(got))) return false;
    }
    return os_copy_mode(src, dst) && os_sync(dst);
}

// Moves a file to another volume: the copy is made under a new name beside the
// target and takes the target's name only once it is complete.
bool move_across(const char* from, const char* to) {
    if (file_exists(to)) return false;
    os_handle src = os_open_read(from);
    if (src == no_handle) return false;

    static char side[os_path_max + 16];
    if (std::strlen(to) + 16 > sizeof side) {
        os_close(src);
        return false;
    }
    os_handle dst = no_handle;
    bool created = false;
    for (unsigned n = 1; n <= 65535 && !created; ++n) {
        (void)std::snprintf(side, sizeof side, "%s.%u.$$$", to, n);  // sized for it
        create_status st = os_create_new(side, &dst);
        if (st == create_status::failed) break;
        created = st == create_status::created;
    }
    if (!created) {
        os_close(src);
        return false;
    }

    bool ok = copy_contents(src, dst);
    ok = os_close(dst) && ok;
    os_close(src);
    ok = ok && os_rename_noreplace(side, to) == rename_status::renamed;
    if (!ok) {
        file_remove(side);
        return false;
    }
    // The target is whole now; a source that will not go is only a leftover.
    file_remove(from);
    return true;
}

}  // namespace

bool file_rename(const char* from, const char* to) {
    switch (os_rename_noreplace(from, to)) {
    case rename_status::renamed:
        return true;
    case rename_status::failed:
        return false;
    case rename_status::other_volume:
        break;
    }
    return move_across(from, to);
}
