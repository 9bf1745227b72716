// What the POSIX files of the platform share; theirs alone.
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

inline bool is_file(const struct stat& st, const os_file_id& id) {
    return static_cast<uint64_t>(st.st_dev) == id.volume && static_cast<uint64_t>(st.st_ino) == id.index;
}

}  // namespace posix_os
