// What the POSIX files of the platform share, and the tests' in-memory file
// system (tests/memory_fs.cpp) with them: the statuses that an errno gives.
#pragma once

#include "platform/platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace posix_os {

inline int fd_of(os_handle h) { return static_cast<int>(h); }

inline int open_retry(const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = open(name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

inline os_file_id id_of(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}
inline bool is_file(const struct stat& st, const os_file_id& id) {
    const os_file_id of = id_of(st);
    return of.volume == id.volume && of.index == id.index;
}

// A failed rename that refuses to replace.
inline move_status rename_status_of(int error) {
    switch (error) {
    case EEXIST:
        return move_status::name_taken;
    case EXDEV:
        return move_status::other_volume;
    case ENOENT:
        return move_status::absent;
    default:
        return move_status::failed;
    }
}

// A failed link(2): as a rename, and also the refusals of a file system
// without links, or one that keeps them to the owner.
inline move_status link_status_of(int error) {
    if (error == EPERM || error == EOPNOTSUPP || error == EMLINK) return move_status::unsupported;
    return rename_status_of(error);
}

// A failed create of a new file.
inline create_status create_status_of(int error) {
    if (error == EEXIST) return create_status::name_taken;
    return error == EACCES || error == EPERM || error == EROFS ? create_status::refused : create_status::failed;
}

}  // namespace posix_os
