// SIGINT, SIGTERM and SIGHUP, held and taken; the process's end and number.
#include "platform/platform.h"

#include <csignal>
#include <unistd.h>

namespace {

const int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};
void (*volatile g_on_interrupt)() = nullptr;
volatile sig_atomic_t g_holds = 0;
sigset_t g_held_mask;

void interrupt_set(sigset_t* set) {
    sigemptyset(set);
    for (int sig : interrupt_signals) sigaddset(set, sig);
}

// Every call here is async-signal-safe; the three signals are blocked while
// it runs, so the handler never runs twice.
void on_interrupt_signal(int sig) {
    if (void (*handler)() = g_on_interrupt) handler();
    // Ends as the signal would have: its default action, now.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    (void)sigaction(sig, &dfl, nullptr);
    (void)raise(sig);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    (void)sigprocmask(SIG_UNBLOCK, &one, nullptr);
    _exit(128 + sig);  // not reached: the default action of all three ends the process
}

}  // namespace

void os_on_interrupt(void (*handler)()) {
    g_on_interrupt = handler;
    struct sigaction sa = {};
    sa.sa_handler = on_interrupt_signal;
    interrupt_set(&sa.sa_mask);
    for (int sig : interrupt_signals) {
        struct sigaction old;
        // A signal that the run was started to ignore (nohup, a background
        // job of a shell without job control) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        (void)sigaction(sig, &sa, nullptr);
    }
}

void os_hold_interrupts() {
    sigset_t set, old;
    interrupt_set(&set);
    (void)sigprocmask(SIG_BLOCK, &set, &old);
    if (g_holds++ == 0) g_held_mask = old;
}

void os_release_interrupts() {
    if (g_holds == 0 || --g_holds > 0) return;
    // A signal that came meanwhile is delivered here.
    (void)sigprocmask(SIG_SETMASK, &g_held_mask, nullptr);
}

namespace {
void (*g_on_exit)(int) = nullptr;
}  // namespace

void os_on_exit(void (*hook)(int status)) { g_on_exit = hook; }

void os_exit(int status) {
    if (g_on_exit) g_on_exit(status);
    _exit(status);
}

unsigned long os_process_id() { return static_cast<unsigned long>(getpid()); }
