#!/bin/sh
# man-db keeps one formatted copy of a page for every locale that reads it
# (its cat cache). So each locale must see the same page whichever locale
# viewed it first: the manual pages, in a MANPATH of this test's own with its
# own cat folders, viewed in each locale fresh and after each other locale.
# A locale that this machine lacks is left out, saying so (.ci/run builds
# ja_JP.UTF-8 and ja_JP.SJIS).
#
#   man_views.sh SOURCE_DIR SCRATCH
set -u
src=$1 scratch=$2
status=0
fail() {
    echo "man_views.sh: $*" >&2
    status=1
}
rm -rf "$scratch" && mkdir -p "$scratch/man/man1" "$scratch/man/cat1" "$scratch/man/ja/man1" "$scratch/man/ja/cat1" ||
    exit 1
cp "$src/man/tagferry.1" "$scratch/man/man1/" && cp "$src/man/ja/tagferry.1" "$scratch/man/ja/man1/" || exit 1

# The page as a user in locale $1 sees it, in UTF-8. man-db writes what its
# copy has in glyphs that the locale lacks in their ASCII form; so do these.
view() {
    env -i PATH=/usr/bin:/bin HOME="$scratch" MANPATH="$scratch/man" LANG="$1" MANWIDTH=80 MANPAGER=cat PAGER=cat \
        man tagferry 2>"$scratch/man.err" | iconv -f "$2" -t UTF-8 |
        sed -e 's/“/"/g' -e 's/”/"/g' -e "s/‘/'/g" -e "s/’/'/g" -e 's/‐/-/g' -e 's/−/-/g'
}
forget() { rm -f "$scratch/man/cat1/"* "$scratch/man/ja/cat1/"*; }

# Each group: the page's cat folder, a line that its rendering must hold, and
# its locales with their codesets.
for group in "cat1|<error> E2100 sample.cpp 42: text|C:ANSI_X3.4-1968 C.UTF-8:UTF-8 en_US.UTF-8:UTF-8" \
    "ja/cat1|エラー E2100 sample.cpp 42: text|ja_JP.UTF-8:UTF-8 ja_JP.SJIS:SHIFT_JIS ja_JP.eucJP:EUC-JP"; do
    cat_dir=${group%%|*} rest=${group#*|}
    line=${rest%%|*} locales=${rest#*|}
    present=""
    for l in $locales; do
        if [ "$(LC_ALL=${l%%:*} locale charmap 2>/dev/null)" = "${l#*:}" ]; then
            present="$present $l"
        else
            echo "the locale ${l%%:*} is not on this machine: left out"
        fi
    done
    set -- $present
    if [ $# -lt 2 ]; then
        # The English page's C and C.UTF-8 are in every glibc that this runs on.
        [ "$cat_dir" = cat1 ] && fail "fewer than two of the locales $locales are on this machine"
        echo "fewer than two of the locales $locales are on this machine: the page is not viewed"
        continue
    fi
    for l in "$@"; do
        name=${l%%:*}
        forget
        view "$name" "${l#*:}" >"$scratch/fresh.$name"
        grep -qF "$line" "$scratch/fresh.$name" || fail "$name: the page lacks the line \"$line\": $(head -c 300 "$scratch/fresh.$name") $(cat "$scratch/man.err")"
        [ -n "$(ls "$scratch/man/$cat_dir")" ] || fail "$name: man kept no formatted copy, so the order cannot show"
    done
    for first in "$@"; do
        for then in "$@"; do
            [ "$first" = "$then" ] && continue
            forget
            view "${first%%:*}" "${first#*:}" >/dev/null
            view "${then%%:*}" "${then#*:}" >"$scratch/after"
            if cmp -s "$scratch/after" "$scratch/fresh.${then%%:*}"; then
                echo "${then%%:*} after ${first%%:*}: the same page"
            else
                fail "${then%%:*} after ${first%%:*} sees another page than fresh:
$(diff "$scratch/fresh.${then%%:*}" "$scratch/after" | head -n 12)"
            fi
        done
    done
done
exit $status
