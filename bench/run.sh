#!/usr/bin/env bash
# shellcheck disable=SC2002  # "cat log |" is the point: it makes the input a pipe
# Benchmarks tagferry on one generated compiler log against cp, cat and an
# equivalent GNU sed script, after checking that sed and tagferry agree.
#
# Usage: bench/run.sh [SIZE_MiB=256] [ROUNDS=5] [options]
#   -n, --rounds N      timed rounds, each running every command once (env ROUNDS)
#   -w, --workdir DIR   where the scratch dir is made (env BENCH_WORKDIR, default /dev/shm)
#   -p, --program PATH  tagferry binary (env TAGFERRY, default <repo>/build/tagferry)
#   -g, --gen PATH      gen_log binary (env GEN_LOG, default <repo>/build/bench/gen_log;
#                       compiled into the scratch dir with $CXX if missing)
#       --ir-size MiB   log size for the callgrind instruction count (env IR_SIZE,
#                       default 8; 0 skips it)
#   env SED             GNU sed to use (default sed; e.g. gsed)
#
# Quick run for CI: bench/run.sh 1 1

set -euo pipefail

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(cd "$script_dir/.." && pwd)

size=256
rounds=${ROUNDS:-5}
workbase=${BENCH_WORKDIR:-/dev/shm}
prog=${TAGFERRY:-$repo_dir/build/tagferry}
gen=${GEN_LOG:-$repo_dir/build/bench/gen_log}
ir_size=${IR_SIZE:-8}
sed_bin=${SED:-sed}
sed_script=$script_dir/rewrite.sed

die() { echo "run.sh: $*" >&2; exit 1; }
note() { echo "note: $*"; }
usage() { sed -n '3,/^$/{s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; }

positional=()
while (($#)); do
    case $1 in
        -n|--rounds) rounds=${2:?}; shift 2 ;;
        -w|--workdir) workbase=${2:?}; shift 2 ;;
        -p|--program) prog=${2:?}; shift 2 ;;
        -g|--gen) gen=${2:?}; shift 2 ;;
        --ir-size) ir_size=${2:?}; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        -*) usage >&2; exit 2 ;;
        *) positional+=("$1"); shift ;;
    esac
done
((${#positional[@]} <= 2)) || { usage >&2; exit 2; }
((${#positional[@]} >= 1)) && size=${positional[0]}
((${#positional[@]} >= 2)) && rounds=${positional[1]}

is_num() { [[ $1 =~ ^[0-9]+([.][0-9]+)?$ ]]; }
if ! is_num "$size" || ! awk -v s="$size" 'BEGIN{exit !(s > 0)}'; then
    die "size must be a positive number of MiB: $size"
fi
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "rounds must be a positive integer: $rounds"
is_num "$ir_size" || die "--ir-size must be a number of MiB: $ir_size"

[[ -x $prog ]] || die "tagferry not found or not executable: $prog (build it, or pass -p PATH)"
prog=$(cd "$(dirname "$prog")" && pwd)/$(basename "$prog")
[[ -f $sed_script ]] || die "missing $sed_script"
"$sed_bin" --version 2>/dev/null | grep -q GNU || die "'$sed_bin' is not GNU sed (set SED=gsed or similar)"

# Scratch dir on tmpfs, so disk speed does not enter the figures.
if [[ ! -d $workbase || ! -w $workbase ]]; then
    note "$workbase is not a writable directory; using ${TMPDIR:-/tmp} instead"
    workbase=${TMPDIR:-/tmp}
fi
work=$(mktemp -d "$workbase/tagferry-bench.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

# Peak use: the log, two check outputs and the small log with its outputs.
need_kib=$(awk -v s="$size" -v i="$ir_size" 'BEGIN{printf "%d", (3*s + 3*i + 16) * 1024}')
avail_kib=$(df -Pk "$work" | awk 'NR==2{print $4}')
((avail_kib >= need_kib)) || die "need about $((need_kib / 1024)) MiB free in $workbase, have $((avail_kib / 1024)) MiB"

if [[ ! -x $gen ]]; then
    note "gen_log not found at $gen; compiling it into the scratch dir"
    "${CXX:-c++}" -std=c++17 -O2 -o "$work/gen_log" "$script_dir/gen_log.cpp" || die "could not compile gen_log"
    gen=$work/gen_log
fi

# ---- machine ---------------------------------------------------------------
cpu=$(awk -F': *' '/^model name/{print $2; exit}' /proc/cpuinfo 2>/dev/null || true)
[[ -n $cpu ]] || cpu=$(uname -m)
mem=$(awk '/^MemTotal/{printf "%.1f GiB", $2/1048576}' /proc/meminfo 2>/dev/null || true)
echo "== machine"
echo "cpu:     $cpu"
echo "nproc:   $(nproc 2>/dev/null || echo '?')"
echo "kernel:  $(uname -srm)"
echo "memory:  ${mem:-?}"
echo "workdir: $work ($(stat -f -c %T "$work" 2>/dev/null || echo '?'))"
echo "sed:     $("$sed_bin" --version | head -n1)"
echo "program: $prog"
echo

# ---- timing helpers --------------------------------------------------------
# Microsecond stamps; EPOCHREALTIME avoids forking date for every stamp.
if [[ -n ${EPOCHREALTIME:-} ]]; then
    stamp() { local t=${EPOCHREALTIME/[.,]/}; stamp_us=$((10#$t)); }
else
    stamp() { local t; t=$(date +%s%N); stamp_us=$((10#$t / 1000)); }
fi
fmt_s() { printf '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)); }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END{if (NR%2) print a[(NR+1)/2]; else printf "%d\n", (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{if (b > 0) printf "%.2f", a/b; else print "n/a"}'; }

log=$work/log

run_tf_file() { "$prog" "$log" "-o$work/out"; }
run_cp()      { cp "$log" "$work/out"; }
run_cat_pipe(){ cat "$log" | cat > "$work/out"; }
run_tf_pipe() { cat "$log" | "$prog" > "$work/out"; }
run_sed()     { LC_ALL=C "$sed_bin" -f "$sed_script" "$log" > "$work/out"; }

names=(tf_file cp cat_pipe tf_pipe sed)
labels=("tagferry log -oout" "cp log out" "cat log | cat > out" "cat log | tagferry > out" "LC_ALL=C sed -f rewrite.sed")

# Shows where two outputs part, then fails.
explain_diff() {
    local a=$1 b=$2 input=$3 what=$4 line
    echo "FAIL: $what" >&2
    cmp "$a" "$b" >&2 || true
    line=$( (cmp "$a" "$b" 2>/dev/null || true) | sed -n 's/.*line \([0-9]*\).*/\1/p')
    if [[ -n $line ]]; then
        for f in "$input" "$a" "$b"; do
            echo "--- line $line of $f:" >&2
            LC_ALL=C sed -n "${line}p" "$f" | od -An -c | head -n 12 >&2
        done
    fi
    exit 1
}

# ---- logs and correctness --------------------------------------------------
echo "== generating ${size} MiB log"
stamp; t0=$stamp_us
"$gen" "$size" "$log"
stamp
log_bytes=$(wc -c < "$log")
echo "$log_bytes bytes, $(wc -l < "$log") lines, in $(fmt_s $((stamp_us - t0))) s"
LC_ALL=C grep -q $'\x1a' "$log" && die "log holds a Ctrl-Z, which rewrite.sed does not handle"

echo "== checking sed against tagferry"
"$prog" "$log" "-o$work/check_tf" || die "tagferry failed on the log"
LC_ALL=C "$sed_bin" -f "$sed_script" "$log" > "$work/check_sed"
cmp -s "$work/check_tf" "$work/check_sed" ||
    explain_diff "$work/check_tf" "$work/check_sed" "$log" "sed and tagferry outputs differ"
cat "$log" | "$prog" > "$work/check_pipe" || die "tagferry failed reading a pipe"
cmp -s "$work/check_tf" "$work/check_pipe" ||
    explain_diff "$work/check_tf" "$work/check_pipe" "$log" "tagferry file output differs from its pipe output"
echo "identical ($(wc -c < "$work/check_tf") output bytes)"
rm -f "$work/check_tf" "$work/check_sed" "$work/check_pipe"

# ---- timed rounds ----------------------------------------------------------
echo "== timing, $rounds round(s), interleaved"
declare -A times
for ((r = 1; r <= rounds; r++)); do
    line="round $r:"
    for n in "${names[@]}"; do
        rm -f "$work/out"
        stamp; t0=$stamp_us
        "run_$n" || die "timed run '$n' failed"
        stamp
        times[$n]+="$((stamp_us - t0)) "
        line+=" $n $(fmt_s $((stamp_us - t0)))"
    done
    rm -f "$work/out"
    echo "$line"
done

declare -A med
for n in "${names[@]}"; do
    # shellcheck disable=SC2086  # word splitting of the stored list is wanted
    med[$n]=$(median ${times[$n]})
done

# ---- instructions per byte -------------------------------------------------
ir_text="skipped"
if awk -v i="$ir_size" 'BEGIN{exit !(i > 0)}'; then
    if command -v valgrind >/dev/null 2>&1; then
        echo "== callgrind on a ${ir_size} MiB log"
        small=$work/small.log
        "$gen" "$ir_size" "$small"
        small_bytes=$(wc -c < "$small")
        if valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
                "$prog" "$small" "-o$work/small_tf" 2> "$work/valgrind.txt"; then
            LC_ALL=C "$sed_bin" -f "$sed_script" "$small" > "$work/small_sed"
            cmp -s "$work/small_tf" "$work/small_sed" ||
                explain_diff "$work/small_tf" "$work/small_sed" "$small" "under valgrind, tagferry output differs from sed"
            ir=$(sed -n 's/^==[0-9]*== Collected : *\([0-9]*\).*/\1/p' "$work/valgrind.txt" | tail -n1)
            if [[ -n $ir ]]; then
                ir_text="$(awk -v i="$ir" -v b="$small_bytes" 'BEGIN{printf "%.2f", i/b}') Ir/byte ($ir Ir over $small_bytes bytes)"
            else
                note "no 'Collected' figure in valgrind output"; tail -n 5 "$work/valgrind.txt"
            fi
        else
            note "valgrind run failed; Ir/byte skipped"; tail -n 5 "$work/valgrind.txt"
        fi
        rm -f "$small" "$work/small_tf" "$work/small_sed" "$work/callgrind.out"*
    else
        note "valgrind not installed; Ir/byte skipped"
    fi
fi

# ---- peak memory -----------------------------------------------------------
rss_file="skipped"; rss_pipe="skipped"; rss_cat="skipped"
max_rss() { sed -n 's/.*Maximum resident set size (kbytes): *\([0-9]*\).*/\1/p' "$1"; }
if [[ -x /usr/bin/time ]] && /usr/bin/time -v true >/dev/null 2>&1; then
    echo "== peak memory"
    /usr/bin/time -v -o "$work/time.txt" "$prog" "$log" "-o$work/out"
    rss_file=$(max_rss "$work/time.txt")
    cat "$log" | /usr/bin/time -v -o "$work/time.txt" "$prog" > "$work/out"
    rss_pipe=$(max_rss "$work/time.txt")
    cat "$log" | /usr/bin/time -v -o "$work/time.txt" cat > "$work/out"
    rss_cat=$(max_rss "$work/time.txt")
    rm -f "$work/out" "$work/time.txt"
else
    note "GNU /usr/bin/time not available (Debian package 'time'); max RSS skipped"
fi

# ---- summary ---------------------------------------------------------------
mib=$(awk -v b="$log_bytes" 'BEGIN{printf "%.2f", b/1048576}')
echo
echo "== summary: $mib MiB log, median of $rounds round(s)"
printf '%-34s %12s %10s\n' "command" "seconds" "MiB/s"
for i in "${!names[@]}"; do
    n=${names[$i]}
    printf '%-34s %12s %10s\n' "${labels[$i]}" "$(fmt_s "${med[$n]}")" \
        "$(awk -v b="$log_bytes" -v u="${med[$n]}" 'BEGIN{if (u > 0) printf "%.0f", b/1048576/(u/1e6); else print "n/a"}')"
done
echo
printf '%-34s %12s\n' "tagferry / cp" "$(ratio "${med[tf_file]}" "${med[cp]}")"
printf '%-34s %12s\n' "tagferry pipe / cat pipe" "$(ratio "${med[tf_pipe]}" "${med[cat_pipe]}")"
printf '%-34s %12s\n' "sed / tagferry" "$(ratio "${med[sed]}" "${med[tf_file]}")"
echo
printf '%-34s %s\n' "instructions" "$ir_text"
printf '%-34s %s\n' "max RSS, file to file (KiB)" "$rss_file"
printf '%-34s %s\n' "max RSS, pipe (KiB)" "$rss_pipe"
printf '%-34s %s\n' "max RSS, cat for reference (KiB)" "$rss_cat"
