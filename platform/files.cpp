#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Copies all of src into dst and makes it durable. False on any failure.
bool copy_contents(os_handle src, os_handle dst) {
    unsigned char small[4096];
    unsigned char* buf = static_cast<unsigned char*>(std::malloc(stream_buffer_size));
    size_t cap = buf ? stream_buffer_size : sizeof small;
    if (!buf) buf = small;
    bool ok = true;
    for (;;) {
        long got = os_read(src, buf, cap);
        if (got == 0) break;
        if (got < 0 || !os_write(dst, buf, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    if (buf != small) std::free(buf);
    return ok && os_copy_mode(src, dst) && os_sync(dst);
}

// Moves a file to another volume: the copy is made under a new name beside the
// target and takes the target's name only once it is complete.
bool move_across(const char* from, const char* to) {
    if (file_exists(to)) return false;
    os_handle src = os_open_read(from);
    if (src == no_handle) return false;

    size_t side_size = std::strlen(to) + 16;
    char* side = static_cast<char*>(std::malloc(side_size));
    os_handle dst = no_handle;
    bool created = false;
    for (unsigned n = 1; side && n <= 65535 && !created; ++n) {
        (void)std::snprintf(side, side_size, "%s.%u.$$$", to, n);  // sized for it
        create_status st = os_create_new(side, &dst);
        if (st == create_status::failed) break;
        created = st == create_status::created;
    }
    if (!created) {
        std::free(side);
        os_close(src);
        return false;
    }

    bool ok = copy_contents(src, dst);
    ok = os_close(dst) && ok;
    os_close(src);
    ok = ok && os_rename_noreplace(side, to) == rename_status::renamed;
    if (!ok) {
        file_remove(side);
        std::free(side);
        return false;
    }
    std::free(side);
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
