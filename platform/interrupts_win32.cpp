// Console events, held and taken; the process's end and number.
#include "platform/win32.h"

using namespace win32_os;

namespace {

// Taken by the main thread across what an interrupt must not cut in two,
// and by the console handler's thread for good.
CRITICAL_SECTION g_interrupts;
bool g_interrupts_ready = false;
// A console event came: the run ends with status 1, whichever thread ends it.
volatile LONG g_event_came = 0;

void (*g_on_interrupt)() = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    g_event_came = 1;
    // Never left: the process ends before the main thread may hold again.
    EnterCriticalSection(&g_interrupts);
    if (g_on_interrupt) g_on_interrupt();
    ExitProcess(1);
}

}  // namespace

void win32_os::interrupts_init() {
    InitializeCriticalSection(&g_interrupts);
    g_interrupts_ready = true;
    // In every mode, from the start: Wine's own handling of an interrupt
    // would end the run with status 0. Without a console there is no event.
    (void)SetConsoleCtrlHandler(on_console_event, TRUE);
}

// The console handler is there from os_init on.
void os_on_interrupt(void (*handler)()) { g_on_interrupt = handler; }

void os_hold_interrupts() {
    if (g_interrupts_ready) EnterCriticalSection(&g_interrupts);
}

void os_release_interrupts() {
    if (g_interrupts_ready) LeaveCriticalSection(&g_interrupts);
}

namespace {
void (*g_on_exit)(int) = nullptr;
}  // namespace

void os_on_exit(void (*hook)(int status)) { g_on_exit = hook; }

void os_exit(int status) {
    // Not while the console handler undoes the replacement: it ends the process itself.
    os_hold_interrupts();
    if (g_on_exit) g_on_exit(status);
    ExitProcess(g_event_came ? 1 : static_cast<UINT>(status));
}

unsigned long os_process_id() { return GetCurrentProcessId(); }
