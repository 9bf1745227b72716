// What guards a file: its DACL.
#include "platform/win32.h"

using namespace win32_os;

namespace win32_os {

bool under_wine() {
    static const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

void wine_owner_only(HANDLE h) {
    typedef LONG(WINAPI * set_fn)(HANDLE, void*, void*, ULONG, ULONG);
    static const set_fn set = reinterpret_cast<set_fn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtSetInformationFile")));
    if (!set) return;
    struct {
        void* status;
        ULONG_PTR information;
    } io;
    struct {
        LARGE_INTEGER created, accessed, written, changed;  // 0: left as they are
        ULONG attributes;
    } basic = {};
    basic.attributes = FILE_ATTRIBUTE_NORMAL;
    const ULONG basic_class = 4;
    (void)set(h, &io, &basic, sizeof basic, basic_class);  // else it stays 0000: narrower still
}

SECURITY_ATTRIBUTES* owner_only() {
    static SECURITY_ATTRIBUTES sa;
    static SECURITY_DESCRIPTOR sd;
    static unsigned char user[256], acl[256];
    static int state = 0;  // 0: not tried, 1: made, 2: cannot be
    if (state == 0) {
        state = 2;
        HANDLE token;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            DWORD len = 0;
            BOOL known = GetTokenInformation(token, TokenUser, user, sizeof user, &len);
            CloseHandle(token);
            PSID sid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
            PACL a = reinterpret_cast<PACL>(acl);
            if (known && InitializeAcl(a, sizeof acl, ACL_REVISION) &&
                (under_wine() || AddAccessAllowedAce(a, ACL_REVISION, FILE_ALL_ACCESS, sid)) &&
                InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
                SetSecurityDescriptorDacl(&sd, TRUE, a, FALSE) &&
                SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
                sa = {sizeof sa, &sd, FALSE};
                state = 1;
            }
        }
    }
    return state == 1 ? &sa : nullptr;
}

}  // namespace win32_os

bool os_copy_owner_mode(os_handle from, os_handle to) {
    // The input's DACL as it is: its own rules, those it inherited from the
    // folder that the converted file moves into, and whether it inherits.
    // Set as given, not through SetSecurityInfo, which would take inherited
    // rules from the temporary file's own folder. An ACL is at most 64 KiB.
    // Wine would widen the file's bits to the owner's for the group: it
    // keeps its owner-only 0600 (os_create_new), read-only where the input is.
    if (under_wine()) return true;
    static unsigned char sd[0x10000 + 64];
    DWORD need = 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // Where the rules cannot be read or given (FAT holds none, a share may
    // refuse), the file keeps those it was made with, its owner's alone:
    // never more than the input grants. No DACL or a null one: no rules to
    // carry, and none to grant everyone.
    if (GetKernelObjectSecurity(handle_of(from), DACL_SECURITY_INFORMATION, sd, sizeof sd, &need) &&
        GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) && present && dacl) {
        (void)SetKernelObjectSecurity(handle_of(to), DACL_SECURITY_INFORMATION, sd);
    }
    return true;
}
