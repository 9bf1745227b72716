// The copy to a new file, built on the byte I/O and the guards.
#include "platform/platform.h"

namespace {

move_status copy_to_new(os_handle src, os_handle guards, const char* to) {
    if (!os_rewind(src)) return move_status::failed;
    os_handle dst;
    switch (os_create_new(to, &dst)) {
    case create_status::created:
        break;
    case create_status::name_taken:
        return move_status::name_taken;
    case create_status::refused:
    case create_status::failed:
        return move_status::failed;
    }
    // The one copy of a run; no memory to ask for, none to lack.
    static unsigned char buf[0x100000];
    bool ok = true;
    for (;;) {
        long got = os_read(src, buf, sizeof buf);
        if (got == 0) break;
        if (got < 0 || !os_write(dst, buf, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    ok = ok && os_copy_owner_mode(guards, dst) && os_sync(dst);
    ok = os_close(dst) && ok;
    if (ok) return move_status::done;
    const int error = os_last_error();
    const bool removed = os_remove(to);
    os_set_last_error(error);
    return removed ? move_status::failed : move_status::left;
}

}  // namespace

move_status file_copy_held(os_handle src, const char* to) { return copy_to_new(src, src, to); }

move_status file_copy_new(const char* from, const char* to, os_handle guards) {
    os_handle src = os_open_read(from);
    if (src == no_handle) return move_status::failed;
    const move_status st = copy_to_new(src, guards, to);
    const int error = os_last_error();
    os_close(src);
    os_set_last_error(error);
    return st;
}
