#!/bin/sh
# Another program holds the input open, not shared for deletion (cmd.exe's
# redirection of standard input): an in-place run on it must fail before it
# makes anything, and leave the input and its older backup as they were.
#   held_input.sh WINE_RUN TAGFERRY_EXE SCRATCH
set -u
wine_run=$1 exe=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
cp "$exe" tagferry.exe || exit 1
printf 'line\r\n' >out.log
printf 'older\r\n' >out.log.bak
"$wine_run" cmd /c "tagferry.exe -o out.log < out.log" >said.txt
status=$?
fail() {
    echo "held_input: $*" >&2
    exit 1
}
# ファイル out.log を out.log.bak に名前変更できません
expected=$(printf '\203\164\203\100\203\103\203\213 out.log \202\360 out.log.bak \202\311\226\274\221\117\225\317\215\130\202\305\202\253\202\334\202\271\202\361\r\n')
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
[ "$(cat said.txt)" = "$expected" ] || fail "said: $(od -c said.txt | head -5)"
[ "$(cat out.log)" = "$(printf 'line\r\n')" ] || fail "out.log changed"
[ "$(cat out.log.bak)" = "$(printf 'older\r\n')" ] || fail "out.log.bak changed"
left=$(ls | grep -v -x -e tagferry.exe -e out.log -e out.log.bak -e said.txt)
[ -z "$left" ] || fail "left behind: $left"
cd / && rm -rf "$scratch"
echo "held_input: refused before anything was made"
