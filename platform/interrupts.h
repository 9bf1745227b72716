// Interrupts, and the process's end and number (interrupts_posix.cpp,
// interrupts_win32.cpp).
#pragma once

// From now on an interrupt, a terminate or a hang-up (SIGINT, SIGTERM,
// SIGHUP; on Windows Ctrl-C, Ctrl-Break and the console window closed, its
// user logging off or the system shutting down) calls `handler`, then ends
// the process as the signal does (its default action, which a shell shows
// as 128+n) or with status 1 on Windows. On POSIX the handler runs in the
// signal handler: it may make only async-signal-safe calls. On Windows it
// runs on a thread of its own while the main thread goes on, so what the
// two share must be taken in turns (os_hold_interrupts). A second signal
// waits while the handler runs. On Windows a console event ends every run
// with status 1 from os_init on, before any handler is given too (Wine's
// own handling would end it with 0).
void os_on_interrupt(void (*handler)());
// From hold to release, an interrupt waits; nested holds release at the
// outermost. On Windows the handler's thread waits for the release and
// keeps the main thread from holding again.
void os_hold_interrupts();
void os_release_interrupts();

[[noreturn]] void os_exit(int status);
// os_exit calls `hook` with its status first, before the process ends.
void os_on_exit(void (*hook)(int status));
unsigned long os_process_id();
