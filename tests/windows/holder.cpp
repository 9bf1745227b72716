// Holds a file open as another Windows program would, for the held-input
// tests: holder FILE SHARE GO opens FILE for reading, shared as SHARE says
// (r, w and d: read, write, delete; "-" for none; a: for its attributes
// alone, not for reading), writes "held" on standard output once it holds
// it, and lets it go once a file named GO exists (a minute at most).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    DWORD share = 0, access = GENERIC_READ;
    for (const char* p = argv[2]; *p; ++p) {
        if (*p == 'a') access = FILE_READ_ATTRIBUTES;
        if (*p == 'r') share |= FILE_SHARE_READ;
        if (*p == 'w') share |= FILE_SHARE_WRITE;
        if (*p == 'd') share |= FILE_SHARE_DELETE;
    }
    HANDLE h = CreateFileA(argv[1], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    DWORD put;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\r\n", 6, &put, nullptr);
    for (int i = 0; i < 6000 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
    CloseHandle(h);
    return 0;
}
