// The folder's lock, and the input's: mutexes named after their identities.
#include "platform/win32.h"

#include <cstdio>
#include <cstring>

using namespace win32_os;

namespace {

// The name of the mutex that is a file's lock, after its identity.
void lock_name(const BY_HANDLE_FILE_INFORMATION& file, char* buf, size_t size) {
    (void)std::snprintf(buf, size, "Local\\tagferry %08lx %08lx%08lx", file.dwVolumeSerialNumber,
                        file.nFileIndexHigh, file.nFileIndexLow);
}

}  // namespace

open_status os_open_locked(const char* name, os_handle* out, os_handle* lock) {
    for (;;) {
        // Shared for deletion: a run waiting for its turn must not keep the
        // run before from moving the file's names.
        // The run before looks for other handles with one shared with no
        // one (os_may_replace), for a moment: that is waited out.
        HANDLE h;
        for (int tries = 0;; ++tries) {
            h = CreateFileA(name, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            const DWORD err = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
            if (err != ERROR_SHARING_VIOLATION || !wait_if_busy(err, tries)) break;
        }
        if (h == INVALID_HANDLE_VALUE) {
            tell_directory(name);
            return open_status::failed;
        }
        BY_HANDLE_FILE_INFORMATION held = {};
        if (GetFileType(h) != FILE_TYPE_DISK) {
            CloseHandle(h);
            return open_status::not_regular;  // a device: NUL, CON, COM1
        }
        if (!GetFileInformationByHandle(h, &held) || (held.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            const DWORD err = GetLastError();
            const bool folder = (held.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            CloseHandle(h);
            SetLastError(folder ? ERROR_DIRECTORY_NOT_SUPPORTED : err);
            return open_status::failed;
        }
        // The lock is a mutex named after the file's identity, which the
        // system abandons to the next waiter when its owner dies. No handle on
        // the file stays open meanwhile: Windows would not let the run before
        // replace a file that is open.
        CloseHandle(h);
        char mutex_name[64];
        lock_name(held, mutex_name, sizeof mutex_name);
        HANDLE m = CreateMutexA(nullptr, FALSE, mutex_name);
        if (m != nullptr && WaitForSingleObject(m, INFINITE) == WAIT_FAILED) {
            CloseHandle(m);
            m = nullptr;
        }
        h = CreateFileA(name, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        BY_HANDLE_FILE_INFORMATION now;
        if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &now) && same_id(now, held)) {
            *out = from_handle(h);
            *lock = m == nullptr ? no_handle : from_handle(m);
            return open_status::opened;
        }
        // The run before put another file under the name: its turn is that one's.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (m != nullptr) {
            ReleaseMutex(m);
            CloseHandle(m);
        }
    }
}

void os_unlock(os_handle lock) {
    if (lock == no_handle) return;
    ReleaseMutex(handle_of(lock));
    CloseHandle(handle_of(lock));
}

os_handle os_lock_folder(const char* name) {
    static char folder[os_path_max + 2];
    const size_t len = os_dir_len(name);
    if (len >= os_path_max) return no_handle;
    std::memcpy(folder, name, len);
    std::memcpy(folder + len, ".", 2);
    BY_HANDLE_FILE_INFORMATION info;
    if (!name_info(folder, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return no_handle;
    char mutex_name[80];
    (void)std::snprintf(mutex_name, sizeof mutex_name, "Local\\tagferry folder %08lx %08lx%08lx",
                        info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
    HANDLE m = CreateMutexA(nullptr, FALSE, mutex_name);
    if (m == nullptr) return no_handle;
    // Abandoned by a run that died: the turn is this one's.
    const DWORD waited = WaitForSingleObject(m, INFINITE);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return from_handle(m);
    CloseHandle(m);
    return no_handle;
}
