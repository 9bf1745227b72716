/* The fault language that both seams read: the fault library of the POSIX
 * program (fault_shim.c, TAGFERRY_FAULT) and the Win32 seam of the Windows
 * program (windows/win32_seam.h, TAGFERRY_WIN32_FAULT). Entries are
 * separated by ';', each one
 *
 *   CALL:ACTION=VALUE[:when=N|N+|N/K][:path=PREFIX|:name=NAME][:if=CONDITION]
 *
 *   ACTION     error=NAME   the call fails with that error, and is not made
 *              signal=NAME  the process gets that signal before the call
 *              pause=MS     the call waits MS milliseconds, then is made
 *              short=half   the call moves half of what it was given
 *              answer=N     the call is not made and answers N
 *              ctrl=NAME    a console control event comes, then the call is made
 *              (each call takes only the actions that its wrapper carries out)
 *   when=N     only the Nth call that the entry matches; N+: the Nth and
 *              every later one; N/K: the Nth and every Kth after it (1/2:
 *              the 1st, 3rd, 5th ...); every one when absent
 *   path=      only calls whose name's last component begins with PREFIX;
 *   name=      ... or is NAME (name=in.log takes in.log, not in.log.bak)
 *   if=        a condition of the seam's own
 *
 * Each entry counts its own matching calls, whether another entry fires on
 * them or not. C, so that the fault library and the Win32 seam share it. */
#ifndef TAGFERRY_FAULT_LANGUAGE_H
#define TAGFERRY_FAULT_LANGUAGE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum fault_action { fault_error = 1, fault_signal, fault_pause, fault_short, fault_answer, fault_ctrl };

struct fault_word {
    const char* name;
    long value;
};

/* The bit of an action in a call's set. */
#define FAULT_ACTS(action) (1u << (action))

/* What one seam understands: each call with the actions that its wrapper
 * carries out (FAULT_ACTS bits), from the seam's list of calls; an entry
 * that asks a call for any other action is refused. */
struct fault_language {
    const char* const* calls;
    const unsigned* call_actions;
    int call_count;
    const struct fault_word* errors;
    int error_count;
    const struct fault_word* signals;
    int signal_count;
    const char* const* conditions; /* if=NAME */
    int condition_count;
    const struct fault_word* ctrls; /* ctrl=NAME */
    int ctrl_count;
};

struct fault {
    int call;           /* index into the language's calls */
    int action;         /* enum fault_action */
    long value;         /* the error, the signal, the milliseconds, the answer or the event */
    long when;          /* 0: every matching call */
    long step;          /* when=N+: 1; when=N/K: K; when=N: 0 */
    int whole;          /* name=: the prefix is the whole name */
    char prefix[256];
    int condition;      /* 1 + index into the conditions; 0: none */
    long seen;          /* matching calls so far */
};

/* Reads `text` into at most `max` faults: their number, or -1 with the
 * reason and the entry in `why`. */
int fault_parse(const struct fault_language* lang, const char* text, struct fault* out, int max, char* why,
                size_t why_size);

/* Whether `last`, a name's last component (null: none), is one the fault aims at. */
int fault_matches(const struct fault* f, const char* last);

/* Counts one matching call: whether the fault fires on it. */
int fault_due(struct fault* f);

#ifdef __cplusplus
}
#endif

#endif
