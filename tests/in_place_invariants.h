// What an in-place run may leave of the input and its backup, each said
// once: after it completed, after it failed, after it was killed. Each
// check returns "" when the files hold, or else what is wrong.
#pragma once

#include "blackbox_harness.h"
#include "sjis.h"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace bb {

// The texts of a run: the input's before it, its conversion, and the older
// backup's (with_older false: there is none).
struct in_place_texts {
    std::string previous, converted, older;
    bool with_older = true;
};

inline bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Complete: the input converted, the backup the whole previous text.
inline std::string complete(const std::string& input, const in_place_texts& t) {
    if (!exists(input)) return "the input name is gone";
    const std::string now = read_all(input), kept = read_all(input + ".bak");
    if (now != t.converted) return "the input is not converted: " + sjis::difference(now, t.converted);
    return kept == t.previous ? "" : "the backup: " + sjis::difference(kept, t.previous);
}

// As a failed run leaves them, or complete: the input as it was and the
// older backup as it was (or still none), or the replacement done.
inline std::string as_before_or_complete(const std::string& input, const in_place_texts& t) {
    if (!exists(input)) return "the input name is gone";
    const std::string now = read_all(input), backup = input + ".bak";
    if (now == t.converted) return complete(input, t);
    if (now != t.previous) return "the input holds neither text: " + sjis::difference(now, t.previous);
    if (!t.with_older) return exists(backup) ? "a backup made of nothing" : "";
    if (!exists(backup)) return "the older backup is gone";
    const std::string kept = read_all(backup);
    return kept == t.older ? "" : "the older backup: " + sjis::difference(kept, t.older);
}

// As a killed run leaves them: the input a whole text, the previous or the
// converted one; the backup the previous text once the input is converted,
// before that the older backup or the whole previous text. Where the older
// backup may have been moved aside (`aside_allowed`: no links, or its link
// failed), between that and the backup's making it is under a temporary
// name in one of `folders` alone.
inline std::string killed_leaves(const std::string& input, const in_place_texts& t, bool aside_allowed,
                                 const std::vector<std::string>& folders) {
    if (!exists(input)) return "the input name is gone";
    const std::string now = read_all(input), backup = input + ".bak";
    if (now == t.converted) return complete(input, t);
    if (now != t.previous) return "the input holds neither text: " + sjis::difference(now, t.converted);
    if (exists(backup)) {
        const std::string kept = read_all(backup);
        if (kept == t.previous || (t.with_older && kept == t.older)) return "";
        return "the backup holds neither text: " + sjis::difference(kept, t.previous);
    }
    if (!t.with_older) return "";
    if (!aside_allowed) return "the older backup name is gone";
    for (const std::string& dir : folders) {
        for (const std::string& n : names_in(dir)) {
            if (is_temp_name(n) && read_all(dir + "/" + n) == t.older) return "";
        }
    }
    return "the older backup is lost";
}

// Entries of the folder other than the input, its backup and temporary
// files TMP<n>.$$$, separated by blanks.
inline std::string strangers(const std::string& dir, const std::string& input_base) {
    std::string found;
    for (const std::string& n : names_in(dir)) {
        if (n != input_base && n != input_base + ".bak" && !is_temp_name(n)) found += n + " ";
    }
    return found;
}

// Names TMP... in the folder, once any that Wine has yet to remove are
// gone, each followed by a blank.
inline std::string temp_files(const std::string& dir) {
    const auto list = [&dir] {
        std::string found;
        for (const std::string& n : names_in(dir)) {
            if (n.rfind("TMP", 0) == 0) found += n + " ";
        }
        return found;
    };
    wait_for_wine([&list] { return !list().empty(); });
    return list();
}

}  // namespace bb
