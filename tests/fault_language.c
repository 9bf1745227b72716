/* The one reader of the fault language (fault_language.h). */
#include "fault_language.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Returns -1 so that a parser can write its reason and leave in one statement; a message longer
   than `why_size` is cut, still terminated. */
static int refuse(char* why, size_t why_size, const char* reason, const char* entry) {
    snprintf(why, why_size, "%s: %s", reason, entry);
    return -1;
}

/* Found or not is the return value, apart from `*value`, which stays untouched when the name is
   not in the table. */
static int word(const struct fault_word* words, int count, const char* name, long* value) {
    for (int i = 0; i < count; ++i) {
        if (strcmp(words[i].name, name) == 0) {
            *value = words[i].value;
            return 1;
        }
    }
    return 0;
}

static int index_of(const char* const* names, int count, const char* name) {
    for (int i = 0; i < count; ++i) {
        if (strcmp(names[i], name) == 0) return i;
    }
    return -1;
}

/* Leaves `*end` at the first character not read, so that the caller decides what may follow:
   pause= and answer= take nothing, when= takes '+' or '/'. "1/2" gives 1 with `*end` at "/2"; "0"
   and a text without digits are refused. */
static int positive(const char* text, char** end, long* n) {
    *n = strtol(text, end, 10);
    return *end != text && *n >= 1;
}

/* The action a field names, or 0 for another field. */
static int action_of(const char* field) {
    /* In the order of enum fault_action. */
    static const char* const names[] = {"error", "signal", "pause", "short", "answer", "ctrl"};
    for (int i = 0; i < (int)(sizeof names / sizeof names[0]); ++i) {
        /* The enum starts at 1, which keeps 0 free for "no action": "signal" at index 1 gives 2,
           fault_signal. */
        if (strcmp(field, names[i]) == 0) return fault_error + i;
    }
    return 0;
}

/* One entry, cut out of the text and writable; `whole` is it as given. */
static int parse_entry(const struct fault_language* lang, char* entry, const char* whole, struct fault* f,
                       char* why, size_t why_size) {
    /* Zero is the meaning of every absent field: no action yet, every call, any name, no
       condition. */
    memset(f, 0, sizeof *f);
    char* rest = strchr(entry, ':');
    if (rest) *rest++ = '\0';
    f->call = index_of(lang->calls, lang->call_count, entry);
    if (f->call < 0) return refuse(why, why_size, "no such call", whole);
    while (rest) {
        char* field = rest;
        rest = strchr(rest, ':');
        if (rest) *rest++ = '\0';
        char* value = strchr(field, '=');
        if (!value) return refuse(why, why_size, "a field without '='", whole);
        *value++ = '\0';
        int action = action_of(field);
        /* `f->call` is a valid index by now, and a field such as when= gives action 0 and passes
           by. */
        if (action && !(lang->call_actions[f->call] & FAULT_ACTS(action))) {
            snprintf(why, why_size, "%s does not carry out %s=: %s", entry, field, whole);
            return -1;
        }
        if (strcmp(field, "error") == 0) {
            if (!word(lang->errors, lang->error_count, value, &f->value))
                return refuse(why, why_size, "no such error", whole);
        } else if (strcmp(field, "signal") == 0) {
            if (!word(lang->signals, lang->signal_count, value, &f->value))
                return refuse(why, why_size, "no such signal", whole);
        } else if (strcmp(field, "pause") == 0) {
            char* end;
            if (!positive(value, &end, &f->value) || *end)
                return refuse(why, why_size, "bad pause=", whole);
        } else if (strcmp(field, "short") == 0) {
            if (strcmp(value, "half") != 0) return refuse(why, why_size, "bad short=", whole);
        } else if (strcmp(field, "answer") == 0) {
            char* end;
            if (!positive(value, &end, &f->value) || *end)
                return refuse(why, why_size, "bad answer=", whole);
        } else if (strcmp(field, "ctrl") == 0) {
            if (!word(lang->ctrls, lang->ctrl_count, value, &f->value))
                return refuse(why, why_size, "no such console event", whole);
        } else if (strcmp(field, "when") == 0) {
            char* end;
            if (!positive(value, &end, &f->when)) return refuse(why, why_size, "bad when=", whole);
            /* "3+" becomes when 3, step 1; "1/2" becomes when 1, step 2; a plain "3" keeps step 0
               and fires once. */
            if (*end == '+') {
                f->step = 1;
                ++end;
            } else if (*end == '/') {
                if (!positive(end + 1, &end, &f->step)) return refuse(why, why_size, "bad when=", whole);
            }
            if (*end) return refuse(why, why_size, "bad when=", whole);
        } else if (strcmp(field, "path") == 0 || strcmp(field, "name") == 0) {
            /* Refused rather than cut, since a shortened prefix would match other names as well. */
            if (strlen(value) >= sizeof f->prefix) return refuse(why, why_size, "name too long", whole);
            f->whole = field[0] == 'n';
            snprintf(f->prefix, sizeof f->prefix, "%s", value);
        } else if (strcmp(field, "if") == 0) {
            int c = index_of(lang->conditions, lang->condition_count, value);
            if (c < 0) return refuse(why, why_size, "no such condition", whole);
            f->condition = c + 1;
        } else {
            return refuse(why, why_size, "no such field", whole);
        }
        if (action) {
            /* Checked after the value is stored; an overwritten value does no harm, as the whole
               entry is refused. */
            if (f->action) return refuse(why, why_size, "more than one action", whole);
            f->action = action;
        }
    }
    /* A table that says something else than was meant must not pass as a
     * run without faults. */
    if (!f->action) return refuse(why, why_size, "no action", whole);
    return 0;
}

/* Works on a static copy, because cutting out entries and fields writes terminators into the text.
   On -1, `out` may already hold the entries before the bad one. */
int fault_parse(const struct fault_language* lang, const char* text, struct fault* out, int max, char* why,
                size_t why_size) {
    static char copy[4096];
    if (strlen(text) >= sizeof copy) return refuse(why, why_size, "too long", "the fault text");
    snprintf(copy, sizeof copy, "%s", text);
    int count = 0;
    for (char* one = copy; one;) {
        char* next = strchr(one, ';');
        if (next) *next++ = '\0';
        /* Empty entries are skipped, so a trailing ';' is allowed and an empty text gives 0
           faults. */
        if (*one) {
            static char whole[sizeof copy];
            /* Kept apart for the messages, since parse_entry cuts `one` to pieces. */
            snprintf(whole, sizeof whole, "%s", one);
            if (count == max) return refuse(why, why_size, "too many entries", whole);
            if (parse_entry(lang, one, whole, &out[count], why, why_size) != 0) return -1;
            ++count;
        }
        one = next;
    }
    return count;
}

int fault_matches(const struct fault* f, const char* last) {
    /* This test comes first so that a fault without a name also matches a call that has none. */
    if (!f->prefix[0]) return 1;
    if (!last) return 0;
    return f->whole ? strcmp(last, f->prefix) == 0 : strncmp(last, f->prefix, strlen(f->prefix)) == 0;
}

/* Changes the count, so it must be called exactly once for each matching call, even when another
   fault has already fired on it. */
int fault_due(struct fault* f) {
    long n = ++f->seen;
    if (f->when == 0 || n == f->when) return 1;
    /* With when=3/2, call 3 fires above, call 4 leaves remainder 1 and call 5 fires. Testing
       `step` first keeps a zero step out of the division. */
    return f->step > 0 && n > f->when && (n - f->when) % f->step == 0;
}
