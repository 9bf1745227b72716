// Which file a name or a handle is: all that the system tells of it.
#include "platform/win32.h"

#include <initializer_list>

using namespace win32_os;

namespace {

// A file's identity: its volume and index. Wine numbers files by their
// Unix inode and gives every Unix file system under Z: one volume serial,
// so two files there may share one: taken as one file all the same, as the
// safe mistake (an in-place run with a backup, against an emptied input).
// Size and times are no part of it: read from two handles at two moments,
// a file being written would differ from itself.
struct identity {
    bool has_volume;
    DWORD volume;
    ULONGLONG index;
};

// As ntdll gives it (FileInternalInformation), without the volume: Wine
// answers GetFileInformationByHandle on a handle inherited from a Linux
// parent with ERROR_INVALID_HANDLE, yet gives this. The call is there since
// Windows NT 4, looked up all the same.
bool identity_from_ntdll(HANDLE h, identity* id) {
    typedef LONG(WINAPI * query_fn)(HANDLE, void*, void*, ULONG, ULONG);
    static const query_fn query = reinterpret_cast<query_fn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationFile")));
    if (!query) return false;
    struct {
        void* status;
        ULONG_PTR information;
    } io;
    LARGE_INTEGER internal;
    const ULONG internal_class = 6;
    if (query(h, &io, &internal, sizeof internal, internal_class) != 0) return false;
    *id = {false, 0, static_cast<ULONGLONG>(internal.QuadPart)};
    return true;
}

os_file_id id_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool identity_of(HANDLE h, identity* id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return identity_from_ntdll(h, id);
    *id = {true, info.dwVolumeSerialNumber, id_of(info).index};
    return true;
}

bool same_identity(HANDLE a, const char* name) {
    // No access asked for: only the identity is read, whatever the file's sharing.
    HANDLE hb = CreateFileA(name, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hb == INVALID_HANDLE_VALUE) return false;
    // Both stay open while compared, so neither index can be reused meanwhile.
    const bool same = same_open_file(a, hb);
    CloseHandle(hb);
    return same;
}

}  // namespace

namespace win32_os {

sameness open_file_sameness(HANDLE a, HANDLE b) {
    bool told = true;
    for (HANDLE h : {a, b}) {
        SetLastError(ERROR_SUCCESS);
        const DWORD type = GetFileType(h);
        if (type == FILE_TYPE_UNKNOWN && GetLastError() != ERROR_SUCCESS) {
            told = false;
        } else if (type != FILE_TYPE_DISK) {
            return sameness::other;
        }
    }
    identity ia, ib;
    if (!told || !identity_of(a, &ia) || !identity_of(b, &ib)) return sameness::unknown;
    return ia.index == ib.index && (!ia.has_volume || !ib.has_volume || ia.volume == ib.volume) ? sameness::same
                                                                                               : sameness::other;
}

bool is_directory_handle(HANDLE h) {
    if (GetFileType(h) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(h, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_file(const BY_HANDLE_FILE_INFORMATION& info, const os_file_id& id) {
    const os_file_id of = id_of(info);
    return of.volume == id.volume && of.index == id.index;
}

bool same_id(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) { return is_file(b, id_of(a)); }

// The identity of the file under a name, links followed; false when there is none.
bool name_info(const char* name, BY_HANDLE_FILE_INFORMATION* info, DWORD flags) {
    HANDLE h = CreateFileA(name, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return known;
}

}  // namespace win32_os


bool os_handle_id(os_handle h, os_file_id* id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle_of(h), &info)) return false;
    *id = id_of(info);
    return true;
}

bool os_name_id(const char* name, os_file_id* id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!name_info(name, &info)) return false;
    *id = id_of(info);
    return true;
}

bool os_names_file(const char* name, const os_file_id& id) {
    BY_HANDLE_FILE_INFORMATION info;
    return name_info(name, &info) && is_file(info, id);
}

bool os_is_directory(const char* name) {
    DWORD attrs = GetFileAttributesA(name);
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           !(attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool os_same_name_folded(const char*, const char*) { return true; }

bool os_same_file(const char* a, const char* b) {
    HANDLE ha = CreateFileA(a, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (ha == INVALID_HANDLE_VALUE) return false;
    bool same = same_identity(ha, b);
    CloseHandle(ha);
    return same;
}

bool os_same_entry(const char* a, const char* b) {
    // A link is opened itself, where the system shows it (Wine does not).
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return name_info(a, &ia, FILE_FLAG_OPEN_REPARSE_POINT) && name_info(b, &ib, FILE_FLAG_OPEN_REPARSE_POINT) &&
           same_id(ia, ib);
}
