#!/bin/sh
# Another program holds the input or its backup open: an in-place run on it
# fails, and leaves the input and its older backup as they were, read-only
# flag and all, with nothing else once the holder has let go.
#   - cmd.exe's redirection of standard input, not shared for deletion: the
#     run fails before it makes anything.
#   - holder.exe sharing read, write and delete: the input's name cannot be
#     replaced, which the run finds out before it makes a name of the input.
#   - holder.exe on a read-only older backup: the backup cannot be replaced,
#     and the undo keeps its read-only flag.
#   - holder.exe holding the input for its attributes alone, which the look
#     does not see: the input's name cannot be replaced, nor the backup name
#     once it is a second name of the input; the undo still puts the older
#     backup back under its own name.
#   held_input.sh WINE_RUN TAGFERRY_EXE HOLDER_EXE SCRATCH BLACKBOX_TESTS
set -u
wine_run=$1 exe=$2 holder=$3 scratch=$4 texts=$5
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
cp "$exe" tagferry.exe && cp "$holder" holder.exe || exit 1
fail() {
    echo "held_input: $what: $*" >&2
    exit 1
}
# The message as the tests hold it (tests/sjis.h), from the black-box runner.
cannot_rename() {
    "$texts" --say cannot_rename "$1" "$2"
}
fresh() {
    rm -f out.log out.log.bak said.txt held.txt TMP*
    printf 'line\r\n' >out.log
    printf 'older\r\n' >out.log.bak
}
# The run's status and output, the files, and nothing left.
check() {
    [ "$status" -eq 1 ] || fail "exit status $status, not 1"
    [ "$(cat said.txt)" = "$(cannot_rename "$1" "$2")" ] || fail "said: $(od -c said.txt | head -5)"
    [ "$(cat out.log)" = "$(printf 'line\r\n')" ] || fail "out.log changed"
    [ "$(cat out.log.bak)" = "$(printf 'older\r\n')" ] || fail "out.log.bak changed"
    left=$(ls | grep -v -x -e tagferry.exe -e holder.exe -e out.log -e out.log.bak -e said.txt -e held.txt)
    [ -z "$left" ] || fail "left behind: $left"
}
# holder.exe holds $1, shared as $2, until the run has ended.
run_held() {
    "$wine_run" holder.exe "$1" "$2" go.flag >held.txt &
    held=$!
    tries=0
    while [ ! -s held.txt ]; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "the holder never held $1"
        sleep 0.1
    done
    "$wine_run" tagferry.exe -o out.log >said.txt
    status=$?
    : >go.flag
    wait "$held"
    rm -f go.flag
}

what="standard input of cmd.exe"
fresh
"$wine_run" cmd /c "tagferry.exe -o out.log < out.log" >said.txt
status=$?
check out.log out.log.bak

what="held sharing read, write and delete"
fresh
run_held out.log rwd
check TMP1.\$\$\$ out.log

what="a read-only older backup held"
fresh
chmod 444 out.log.bak
run_held out.log.bak rwd
check out.log out.log.bak
[ "$(stat -c %a out.log.bak)" = 444 ] || fail "out.log.bak is $(stat -c %A out.log.bak), no longer read-only"

what="held for its attributes alone"
fresh
run_held out.log a
check TMP1.\$\$\$ out.log

cd / && rm -rf "$scratch"
echo "held_input: each held file refused, and all left as it was"
