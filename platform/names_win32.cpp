// Names made, moved and removed, and the attributes that go by name.
#include "platform/win32.h"

using namespace win32_os;

namespace {

// Takes the read-only flag off a file and returns its attributes as they
// were; INVALID_FILE_ATTRIBUTES when it had none to take off.
DWORD clear_read_only(const char* name) {
    DWORD attrs = GetFileAttributesA(name);
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_READONLY) || (attrs & FILE_ATTRIBUTE_DIRECTORY))
        return INVALID_FILE_ATTRIBUTES;
    if (!SetFileAttributesA(name, attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) return INVALID_FILE_ATTRIBUTES;
    return attrs;
}

// A file's attributes that go by name: read-only, hidden, system and archive.
const DWORD carried_attributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

DWORD file_flags(const char* name) {
    DWORD attrs = GetFileAttributesA(name);
    return attrs == INVALID_FILE_ATTRIBUTES ? 0 : attrs & carried_attributes;
}

// Set only where they change: Wine makes a call that changes nothing a
// chmod too, which can widen the mode by the umask (0644 to 0664 under 002).
bool file_set_flags(const char* name, DWORD flags) {
    const DWORD keep = flags & carried_attributes;
    const DWORD now = GetFileAttributesA(name);
    if (now != INVALID_FILE_ATTRIBUTES && (now & carried_attributes) == keep) return true;
    return SetFileAttributesA(name, keep ? keep : FILE_ATTRIBUTE_NORMAL) != 0;
}

// What a failed move or link reports.
move_status move_failure(DWORD err) {
    switch (err) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return move_status::name_taken;
    case ERROR_NOT_SAME_DEVICE:
        return move_status::other_volume;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return move_status::absent;
    default:
        return move_status::failed;
    }
}

}  // namespace

namespace win32_os {

// Windows refuses to move or remove a file that another process holds open
// even for a moment: a run waiting for its turn reading the file's
// identity, a virus scanner or an indexer looking at a new file. Such a
// refusal is waited out, for a second at most; true when it is worth
// trying again.
bool wait_if_busy(DWORD err, int tries) {
    const int most = 50;
    if (tries >= most) return false;
    if (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED && err != ERROR_LOCK_VIOLATION) return false;
    Sleep(20);
    return true;
}

}  // namespace win32_os

bool os_remove(const char* name, const char* other_name) {
    // Read before the flag comes off: a second name shares it.
    const DWORD other_flags = other_name ? file_flags(other_name) : 0;
    bool cleared = false;
    bool removed = false;
    for (int tries = 0;; ++tries) {
        if (DeleteFileA(name)) {
            removed = true;
            break;
        }
        DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            removed = true;
            break;
        }
        if (clear_read_only(name) != INVALID_FILE_ATTRIBUTES) {
            cleared = true;
            if (DeleteFileA(name)) {
                removed = true;
                break;
            }
            err = GetLastError();
        }
        if (!wait_if_busy(err, tries)) break;
    }
    if (cleared && other_name) (void)file_set_flags(other_name, other_flags);  // nothing more to do if not
    return removed;
}

namespace {

// Asks for what a rename asks for, sharing as given, and gives it back at
// once; a refusal by sharing is waited out for a second. Any other failure
// is the moves' own to tell.
bool opens_for_rename(const char* name, DWORD share) {
    for (int tries = 0;; ++tries) {
        HANDLE h = CreateFileA(name, DELETE, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return true;
        }
        DWORD err = GetLastError();
        if (err != ERROR_SHARING_VIOLATION) return true;
        if (!wait_if_busy(err, tries)) return false;
    }
}

// Shared with no one, it opens only while no other handle is open on the
// file: what MoveFileEx needs to replace the file's name.
bool may_replace(const char* name) { return opens_for_rename(name, 0); }

}  // namespace

bool os_may_move(const char* name) {
    return opens_for_rename(name, share_all);
}

bool os_may_replace(const char* name, os_handle* own) {
    if (*own == no_handle) return may_replace(name);
    // The run's own handle would keep the look from ever opening; the file
    // is held by the lock's mutex meanwhile, not by this handle.
    CloseHandle(handle_of(*own));
    const bool may = may_replace(name);
    HANDLE h = CreateFileA(name, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    *own = h == INVALID_HANDLE_VALUE ? no_handle : from_handle(h);
    return may;
}

bool os_name_fits(const char* name) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(name, sizeof full, full, nullptr);
    // The ANSI call refuses a name of MAX_PATH itself; any other name it
    // cannot make full is the later calls' own to refuse.
    if (n == 0 ? GetLastError() != ERROR_FILENAME_EXCED_RANGE : n < sizeof full) return true;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
}

move_status os_rename_new(const char* from, const char* to) {
    // Neither MOVEFILE_REPLACE_EXISTING nor MOVEFILE_COPY_ALLOWED: the copy
    // to another volume is file_copy_new's, made so no partial file shows.
    if (MoveFileExA(from, to, 0)) return move_status::done;
    return move_failure(GetLastError());
}

namespace {

bool rename_over(const char* from, const char* to) {
    for (int tries = 0;; ++tries) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
        DWORD err = GetLastError();
        // A read-only file is replaced like any other, as on POSIX.
        DWORD attrs = clear_read_only(to);
        if (attrs != INVALID_FILE_ATTRIBUTES) {
            if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
            err = GetLastError();
            (void)SetFileAttributesA(to, attrs);  // as it was; nothing more to do if not
        }
        if (!wait_if_busy(err, tries)) return false;
    }
}

}  // namespace

// Nothing more to do where the attributes cannot be set back.
bool os_rename_over(const char* from, const char* to, const char* other_name) {
    // Read before the flag comes off: a second name of the file replaced shares it.
    const DWORD flags = other_name ? file_flags(other_name) : 0;
    if (!rename_over(from, to)) return false;
    if (other_name) (void)file_set_flags(other_name, flags);
    return true;
}

bool os_put_in_place(const char* from, const char* to, const char* also_carry) {
    const DWORD flags = file_flags(to);
    if (!rename_over(from, to)) return false;
    (void)file_set_flags(to, flags);
    if (also_carry) (void)file_set_flags(also_carry, flags);
    return true;
}

move_status os_link_new(const char* existing, const char* new_name) {
    if (CreateHardLinkA(new_name, existing, nullptr)) return move_status::done;
    DWORD err = GetLastError();
    // FAT and other volumes without links.
    if (err == ERROR_INVALID_FUNCTION || err == ERROR_NOT_SUPPORTED || err == ERROR_CALL_NOT_IMPLEMENTED)
        return move_status::unsupported;
    return move_failure(err);
}

move_status os_link_held(os_handle, const char* name, const char* new_name) {
    // A link is made of a name only: the caller checks afterwards that the
    // name still designates the file it holds.
    return os_link_new(name, new_name);
}

move_status os_exchange(const char*, const char*) { return move_status::unsupported; }
