#!/bin/sh
# What the CI scripts would do to the machine, with dpkg-query, dpkg, apt-get,
# cpack, lintian, cmake and localedef replaced by fakes that record their
# calls (and no root: nothing is installed): .ci/package-check refuses a machine where dpkg knows a
# tagferry package, before it makes or installs anything, and goes on where
# it knows none; .ci/run --missing lists only what dpkg does not list as
# installed.
#
#   ci_scripts.sh SOURCE_DIR SCRATCH
set -u
src=$1 scratch=$2
status=0
fail() {
    echo "ci_scripts.sh: $*" >&2
    status=1
}
rm -rf "$scratch" && mkdir -p "$scratch/bin" "$scratch/build" || exit 1
echo 'CMAKE_PROJECT_VERSION:STATIC=1.0.0' >"$scratch/build/CMakeCache.txt"

# dpkg-query -W -f=FORMAT PACKAGE: the state that FAKE_STATES gives it
# ("name=state ..."), "installed" for any other; "none" as dpkg-query says of
# a package that it does not know.
cat >"$scratch/bin/dpkg-query" <<'EOF'
#!/bin/sh
for a; do name=$a; done
state=installed
for entry in $FAKE_STATES; do
    [ "${entry%%=*}" = "$name" ] && state=${entry#*=}
done
if [ "$state" = none ]; then
    echo "dpkg-query: no packages found matching $name" >&2
    exit 1
fi
printf '%s' "$state"
EOF
# Any of these called is recorded and fails; and the scripts see no root, so
# that a script that went further than it should would do nothing to the
# machine.
for tool in dpkg apt-get cpack lintian cmake localedef; do
    printf '#!/bin/sh\necho "%s $*" >>"$FAKE_CALLS"\nexit 1\n' "$tool" >"$scratch/bin/$tool"
done
printf '#!/bin/sh\necho 1000\n' >"$scratch/bin/id"
chmod +x "$scratch/bin/"*
export FAKE_CALLS="$scratch/calls"
fake_path="$scratch/bin:$PATH"

# The package check: tagferry's state, and whether the check must refuse.
for row in "installed refused" "config-files refused" "half-installed refused" "not-installed goes-on" "none goes-on"; do
    state=${row% *} expect=${row#* }
    : >"$FAKE_CALLS"
    out=$(FAKE_STATES="tagferry=$state" PATH=$fake_path "$src/.ci/package-check" "$scratch/build" 2>&1)
    calls=$(cat "$FAKE_CALLS")
    case $expect in
    refused)
        if [ -n "$calls" ] || ! printf '%s\n' "$out" | grep -q 'tagferry package is on this machine already'; then
            fail "tagferry $state: the package check did not refuse before it made or installed anything: $out / calls: $calls"
        fi
        out=$(FAKE_STATES="tagferry=$state" PATH=$fake_path "$src/.ci/package-check" --machine 2>&1) &&
            fail "tagferry $state: --machine passes"
        ;;
    goes-on)
        printf '%s\n' "$calls" | grep -q '^cpack' ||
            fail "tagferry $state: the package check did not go on to make the packages: $out / calls: $calls"
        FAKE_STATES="tagferry=$state" PATH=$fake_path "$src/.ci/package-check" --machine >/dev/null 2>&1 ||
            fail "tagferry $state: --machine refuses"
        ;;
    esac
done

# .ci/run --missing: two packages not installed, one only known to dpkg.
: >"$FAKE_CALLS"
missing=$(FAKE_STATES="libgtest-dev=not-installed wine32:i386=none dpkg-dev=installed" PATH=$fake_path "$src/.ci/run" --missing) ||
    fail ".ci/run --missing failed"
expected=$(printf '%s\n' libgtest-dev wine32:i386)
PATH=$fake_path command -v node >/dev/null || expected=$(printf '%s\nnodejs\n' "$expected")
[ "$missing" = "$expected" ] || fail ".ci/run --missing lists \"$missing\", not \"$expected\""
[ -z "$(cat "$FAKE_CALLS")" ] || fail ".ci/run --missing called $(cat "$FAKE_CALLS")"
[ $status -eq 0 ] && echo "the package check refuses a known tagferry package and --missing lists only what is missing"
exit $status
