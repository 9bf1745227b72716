#!/bin/sh
# The README's Quick start on a machine without GoogleTest, as it stands
# there but in folders of this test's own (CMake hides GoogleTest):
# the first command must build the program and convert the sample, the
# second must stop at configure with a message that names GoogleTest.
#
#   quick_start.sh SOURCE_DIR SCRATCH
set -u
src=$1 scratch=$2
fail() {
    echo "quick_start.sh: $*" >&2
    exit 1
}
rm -rf "$scratch" && mkdir -p "$scratch" || fail "cannot make $scratch"
quick_start=$(sed -n '/^## Quick start/,/^## [^Q]/p' "$src/README.md")
sample_command=$(printf '%s\n' "$quick_start" | grep -m1 '^cmake .*samples/') || fail "no sample command in the README's Quick start"
test_command=$(printf '%s\n' "$quick_start" | grep -m1 '^cmake .*ctest ') || fail "no test command in the README's Quick start"

# The command with the build folder `build` moved to DIR and GoogleTest hidden.
moved() {
    printf '%s\n' "$1" | sed -e "s|^cmake -S \\. -B build |cmake -S . -B '$2' -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON --no-warn-unused-cli |" \
        -e "s|--build build |--build '$2' |g" -e "s|--test-dir build |--test-dir '$2' |g" -e "s|\\./build/|'$2'/|g"
}
for c in "$sample_command" "$test_command"; do
    case $(moved "$c" /x) in
    *' build'* | *'./build'*) fail "a command names its build folder in a way this test does not know: $c" ;;
    "cmake -S . -B '/x' -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"*) ;;
    *) fail "a command does not begin with 'cmake -S . -B build ': $c" ;;
    esac
done

# A machine with CMake and a compiler alone: nothing that CI asks of the tests.
unset TAGFERRY_REQUIRE_WINDOWS TAGFERRY_REQUIRE_CHECKS

cd "$src" || fail "cannot enter $src"
echo "+ $(moved "$sample_command" "$scratch/alone")"
out=$(sh -c "$(moved "$sample_command" "$scratch/alone")" 2>"$scratch/alone.err") ||
    fail "the first command fails without GoogleTest:
$(tail -n 20 "$scratch/alone.err")"
printf '%s\n' "$out" | grep -q '^main.cpp [0-9]*:' || fail "the first command printed no converted line:
$out"
echo "the first command builds the program and converts the sample without GoogleTest"

echo "+ $(moved "$test_command" "$scratch/tests")"
if sh -c "$(moved "$test_command" "$scratch/tests")" >"$scratch/tests.out" 2>&1; then
    fail "the test command passes without GoogleTest"
fi
[ ! -e "$scratch/tests/Makefile" ] && [ ! -e "$scratch/tests/build.ninja" ] ||
    fail "the test command without GoogleTest went on past configure"
grep -q 'GoogleTest' "$scratch/tests.out" || fail "the test command fails without naming GoogleTest:
$(tail -n 20 "$scratch/tests.out")"
echo "the test command stops at configure and names GoogleTest:"
grep -A2 'GoogleTest' "$scratch/tests.out" | head -n 3
