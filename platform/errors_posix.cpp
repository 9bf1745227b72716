// The kinds of errno, and strerror's words for the others.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

const int os_error_name_too_long = ENAMETOOLONG;

os_reason os_reason_of(int error) {
    switch (error) {
    case ENOENT: return os_reason::no_such_file;
    case ENOTDIR: return os_reason::not_directory;
    case EISDIR: return os_reason::is_directory;
    case EACCES: return os_reason::permission;
    case EPERM: return os_reason::not_permitted;
    case ENOSPC: return os_reason::no_space;
    case EDQUOT: return os_reason::quota;
    case EFBIG: return os_reason::too_large;
    case EROFS: return os_reason::read_only;
    case EIO: return os_reason::io;
    case EEXIST: return os_reason::exists;
    case EBUSY: return os_reason::busy;
    case ENAMETOOLONG: return os_reason::name_too_long;
    case EXDEV: return os_reason::cross_device;
    case EPIPE: return os_reason::broken_pipe;
    case EBADF: return os_reason::bad_handle;
    case EMFILE:
    case ENFILE: return os_reason::too_many_open;
    case ENOMEM: return os_reason::no_memory;
    case ELOOP: return os_reason::loop;
    case EINVAL: return os_reason::invalid;
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
        return os_reason::not_supported;
    default: return os_reason::other;
    }
}

void os_error_text(int error, char* buf, size_t size) {
    if (size == 0) return;
    // The program never sets a locale, so the words are the C locale's: English.
    const char* s = std::strerror(error);
    (void)std::snprintf(buf, size, "%s", s ? s : "");
}
