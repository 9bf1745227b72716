// Which file a name or a descriptor is: device and inode.
#include "platform/posix.h"

#include <cstring>
#include <dirent.h>

using namespace posix_os;

bool os_handle_id(os_handle h, os_file_id* id) {
    struct stat st;
    if (fstat(fd_of(h), &st) != 0) return false;
    *id = id_of(st);
    return true;
}

bool os_name_id(const char* name, os_file_id* id) {
    struct stat st;
    if (stat(name, &st) != 0) return false;
    *id = id_of(st);
    return true;
}

bool os_names_file(const char* name, const os_file_id& id) {
    struct stat st;
    return stat(name, &st) == 0 && is_file(st, id);
}

bool os_is_directory(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool os_same_file(const char* a, const char* b) {
    os_file_id ia;
    return os_name_id(a, &ia) && os_names_file(b, ia);
}

namespace {

// True when every part of the name is listed in its folder spelled as the
// name spells it; false where one is not, or a folder cannot be listed.
bool spelled_as_listed(const char* name) {
    char folder[os_path_max];
    const size_t len = std::strlen(name);
    if (len >= sizeof folder) return false;
    for (size_t at = 0; at < len;) {
        size_t end = at;
        while (end < len && name[end] != '/') ++end;
        const size_t part = end - at;
        const bool dots = (part == 1 && name[at] == '.') || (part == 2 && name[at] == '.' && name[at + 1] == '.');
        if (part > 0 && !dots) {
            std::memcpy(folder, name, at);
            folder[at] = '\0';
            DIR* d = opendir(at ? folder : ".");
            if (!d) return false;
            bool listed = false;
            while (dirent* e = readdir(d)) {
                if (std::strlen(e->d_name) == part && std::memcmp(e->d_name, name + at, part) == 0) {
                    listed = true;
                    break;
                }
            }
            closedir(d);
            if (!listed) return false;
        }
        at = end + 1;
    }
    return true;
}

}  // namespace

bool os_same_name_folded(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0 || sa.st_dev != sb.st_dev) return false;
    if (sa.st_ino == sb.st_ino) return true;
    // A name that resolves though one of its parts is listed in other case
    // is on a volume that folds case, which may number each spelling apart
    // (FAT through FUSE): there every spelling is the input. Where a
    // folder cannot be listed, so too: writing b would empty the input.
    return !spelled_as_listed(a) || !spelled_as_listed(b);
}

bool os_same_entry(const char* a, const char* b) {
    struct stat sa, sb;
    return lstat(a, &sa) == 0 && lstat(b, &sb) == 0 && is_file(sb, id_of(sa));
}
