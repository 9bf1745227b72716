// Which file a name or a descriptor is: device and inode.
#include "platform/posix.h"

#include <cstring>
#include <dirent.h>

using namespace posix_os;

bool os_handle_id(os_handle h, os_file_id* id) {
    struct stat st;
    if (fstat(fd_of(h), &st) != 0) return false;
    *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool os_name_id(const char* name, os_file_id* id) {
    struct stat st;
    if (stat(name, &st) != 0) return false;
    *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool os_names_file(const char* name, const os_file_id& id) {
    struct stat st;
    return stat(name, &st) == 0 && is_file(st, id);
}

bool os_same_regular_file(os_handle h, const char* name) {
    struct stat a, b;
    return fstat(fd_of(h), &a) == 0 && S_ISREG(a.st_mode) && stat(name, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool os_is_directory(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool os_same_file(const char* a, const char* b) {
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// True when the folder of `name` lists no entry spelled as its last
// component, or cannot be listed.
bool has_no_entry_of_its_own(const char* name) {
    size_t dir_len = os_dir_len(name);
    char folder[os_path_max];
    if (dir_len >= sizeof folder) return true;
    std::memcpy(folder, name, dir_len);
    folder[dir_len] = '\0';
    DIR* d = opendir(dir_len ? folder : ".");
    if (!d) return true;
    bool listed = false;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, name + dir_len) == 0) {
            listed = true;
            break;
        }
    }
    closedir(d);
    return !listed;
}

}  // namespace

bool os_same_name_folded(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0 || sa.st_dev != sb.st_dev || !S_ISREG(sb.st_mode)) return false;
    if (sa.st_ino == sb.st_ino) return true;
    // Two spellings numbered apart: one folder entry shows through both.
    // Where the folder cannot be listed, an in-place run is the safer
    // mistake: writing b would empty the input.
    return sa.st_size == sb.st_size && sa.st_mtim.tv_sec == sb.st_mtim.tv_sec &&
           sa.st_mtim.tv_nsec == sb.st_mtim.tv_nsec && sa.st_ctim.tv_sec == sb.st_ctim.tv_sec &&
           sa.st_ctim.tv_nsec == sb.st_ctim.tv_nsec && has_no_entry_of_its_own(b);
}

bool os_same_entry(const char* a, const char* b) {
    struct stat sa, sb;
    if (lstat(a, &sa) != 0 || lstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
