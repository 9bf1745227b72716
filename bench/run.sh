#!/usr/bin/env bash
# shellcheck disable=SC2002  # "cat log |" is the point: it makes the input a pipe
# Benchmarks tagferry on generated compiler logs: against the floor of any
# filter (bench/floor.cpp: read 1 MiB blocks, one vectorised pass, write),
# cp, dd, cat and an equivalent GNU sed script, on every kind of line end,
# through a pipe, and the Windows program under Wine against the native one,
# after checking that all of them give the same output. Prints every figure
# with its goal.
#
# Every file is timed against the floor on the same file, and the pipe
# against cat | cat, in pairs: each round runs every command once, pinned to
# one core (the pipe's two ends to two), and a figure is the median of the
# rounds' ratios.
#
# Usage: bench/run.sh [SIZE_MiB=256] [ROUNDS=11] [options]
#   -n, --rounds N      timed rounds, each running every command once (env ROUNDS)
#   -c, --cores A,B     the cores to pin to: A for every command and the pipe's
#                       reader, B for the pipe's writer (env BENCH_CORES, default
#                       the last two that this process may use; "none": no pinning)
#   -w, --workdir DIR   where the scratch dir is made (env BENCH_WORKDIR, default /dev/shm)
#   -p, --program PATH  tagferry binary (env TAGFERRY, default <repo>/build/tagferry)
#   -g, --gen PATH      gen_log binary (env GEN_LOG, default <repo>/build/bench/gen_log;
#                       compiled into the scratch dir with $CXX if missing)
#   -f, --floor PATH    the floor program (env FLOOR, default <repo>/build/bench/bench_floor;
#                       compiled into the scratch dir with $CXX if missing)
#   -W, --windows PATH  tagferry.exe (env TAGFERRY_EXE, default <repo>/build/win/tagferry.exe);
#                       the Wine rows run when it and wine exist
#       --no-wine       leaves the Wine rows out
#       --ir-size MiB   log size for the callgrind instruction counts (env IR_SIZE,
#                       default 8; 0 skips them)
#       --sed-rounds N  rounds that also time sed, the slowest command (default 3)
#   env SED             GNU sed to use (default sed; e.g. gsed)
#   env BENCH_WINEPREFIX  the Wine prefix, the benchmark's own (made on first use,
#                       default ${TMPDIR:-/tmp}/tagferry-bench-wine-<uid>)
#
# The logs of each kind of line end, the short-line logs and the Wine run on
# alternating line ends are a quarter of SIZE. Quick run for CI:
# bench/run.sh 1 1 --ir-size 1 --no-wine

set -euo pipefail

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(cd "$script_dir/.." && pwd)

size=256
rounds=${ROUNDS:-11}
cores=${BENCH_CORES:-}
workbase=${BENCH_WORKDIR:-/dev/shm}
prog=${TAGFERRY:-$repo_dir/build/tagferry}
gen=${GEN_LOG:-$repo_dir/build/bench/gen_log}
floor=${FLOOR:-$repo_dir/build/bench/bench_floor}
exe=${TAGFERRY_EXE:-$repo_dir/build/win/tagferry.exe}
wine_run=$repo_dir/cmake/wine-run.sh
use_wine=1
ir_size=${IR_SIZE:-8}
sed_rounds=3
sed_bin=${SED:-sed}
sed_script=$script_dir/rewrite.sed

die() { echo "run.sh: $*" >&2; exit 1; }
note() { echo "note: $*"; }
usage() { sed -n '3,/^$/{s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; }

positional=()
while (($#)); do
    case $1 in
        -n|--rounds) rounds=${2:?}; shift 2 ;;
        -c|--cores) cores=${2:?}; shift 2 ;;
        -w|--workdir) workbase=${2:?}; shift 2 ;;
        -p|--program) prog=${2:?}; shift 2 ;;
        -g|--gen) gen=${2:?}; shift 2 ;;
        -f|--floor) floor=${2:?}; shift 2 ;;
        -W|--windows) exe=${2:?}; shift 2 ;;
        --no-wine) use_wine=0; shift ;;
        --ir-size) ir_size=${2:?}; shift 2 ;;
        --sed-rounds) sed_rounds=${2:?}; shift 2 ;;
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
[[ $sed_rounds =~ ^[1-9][0-9]*$ ]] || die "--sed-rounds must be a positive integer: $sed_rounds"
is_num "$ir_size" || die "--ir-size must be a number of MiB: $ir_size"
quarter=$(awk -v s="$size" 'BEGIN{printf "%g", s / 4}')

[[ -x $prog ]] || die "tagferry not found or not executable: $prog (build it, or pass -p PATH)"
prog=$(cd "$(dirname "$prog")" && pwd)/$(basename "$prog")
[[ -f $sed_script ]] || die "missing $sed_script"
"$sed_bin" --version 2>/dev/null | grep -q GNU || die "'$sed_bin' is not GNU sed (set SED=gsed or similar)"

wine_why=""
if ((!use_wine)); then
    wine_why="left out (--no-wine)"
elif [[ ! -f $exe ]]; then
    wine_why="no Windows program at $exe"
elif ! command -v wine >/dev/null 2>&1 || ! command -v wineserver >/dev/null 2>&1; then
    wine_why="wine not installed"
fi
[[ -z $wine_why ]] || use_wine=0

# Pinning: the run does not move between cores, and others' work on the
# machine shares fewer of them.
pin=(); pin_writer=()
if [[ $cores != none ]] && command -v taskset >/dev/null 2>&1; then
    if [[ -z $cores ]]; then
        allowed=$(taskset -cp $$ | sed 's/.*: //')
        # The last two cores of the allowed list.
        cores=$(awk -v l="$allowed" 'BEGIN{n = split(l, r, ","); k = 0
            for (i = 1; i <= n; i++) { m = split(r[i], ab, "-"); lo = ab[1]; hi = m > 1 ? ab[2] : ab[1]
                for (c = lo; c <= hi; c++) all[k++] = c }
            print (k > 1 ? all[k-1] "," all[k-2] : all[k-1] "," all[k-1]) }')
    fi
    pin=(taskset -c "${cores%%,*}")
    pin_writer=(taskset -c "${cores##*,}")
elif [[ $cores != none ]]; then
    note "taskset not found: the commands are not pinned"
    cores=none
fi

# Scratch dir on tmpfs, so disk speed does not enter the figures.
if [[ ! -d $workbase || ! -w $workbase ]]; then
    note "$workbase is not a writable directory; using ${TMPDIR:-/tmp} instead"
    workbase=${TMPDIR:-/tmp}
fi
work=$(mktemp -d "$workbase/tagferry-bench.XXXXXX")
wine_started=0
cleanup() {
    # Only the benchmark's own prefix: its server ends, nobody else's.
    if ((wine_started)); then WINEPREFIX=$wine_prefix wineserver -k >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Peak use: three logs of SIZE, four of a quarter, the outputs kept for the
# checks, and the small logs.
need_kib=$(awk -v s="$size" -v i="$ir_size" 'BEGIN{printf "%d", (3*s + 8*s/4 + 6*i + 16) * 1024}')
avail_kib=$(df -Pk "$work" | awk 'NR==2{print $4}')
((avail_kib >= need_kib)) || die "need about $((need_kib / 1024)) MiB free in $workbase, have $((avail_kib / 1024)) MiB"

if [[ ! -x $gen ]]; then
    note "gen_log not found at $gen; compiling it into the scratch dir"
    "${CXX:-c++}" -std=c++17 -O2 -o "$work/gen_log" "$script_dir/gen_log.cpp" || die "could not compile gen_log"
    gen=$work/gen_log
fi
if [[ ! -x $floor ]]; then
    note "the floor program not found at $floor; compiling it into the scratch dir"
    "${CXX:-c++}" -std=c++17 -O2 -o "$work/floor" "$script_dir/floor.cpp" || die "could not compile floor.cpp"
    floor=$work/floor
fi

# ---- machine ---------------------------------------------------------------
cpu=$(awk -F': *' '/^model name/{print $2; exit}' /proc/cpuinfo 2>/dev/null || true)
[[ -n $cpu ]] || cpu=$(uname -m)
mem=$(awk '/^MemTotal/{printf "%.1f GiB", $2/1048576}' /proc/meminfo 2>/dev/null || true)
echo "== machine"
echo "cpu:     $cpu"
echo "nproc:   $(nproc 2>/dev/null || echo '?')"
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')"
echo "pinned:  ${cores/none/not pinned} (commands and the pipe's reader, the pipe's writer)"
echo "kernel:  $(uname -srm)"
echo "memory:  ${mem:-?}"
echo "workdir: $work ($(stat -f -c %T "$work" 2>/dev/null || echo '?'))"
echo "sed:     $("$sed_bin" --version | head -n1)"
echo "program: $prog"
if ((use_wine)); then
    echo "windows: $exe ($(wine --version 2>/dev/null || echo wine))"
else
    echo "windows: $wine_why"
fi
echo

# ---- timing helpers --------------------------------------------------------
# Microsecond stamps; EPOCHREALTIME avoids forking date for every stamp.
if [[ -n ${EPOCHREALTIME:-} ]]; then
    stamp() { local t=${EPOCHREALTIME/[.,]/}; stamp_us=$((10#$t)); }
else
    stamp() { local t; t=$(date +%s%N); stamp_us=$((10#$t / 1000)); }
fi
fmt_s() { printf '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)); }
# median_as FORMAT VALUE...: the middle value, or the mean of the middle two
# printed in FORMAT; median: of times in microseconds.
median_as() {
    local format=$1
    shift
    printf '%s\n' "$@" | sort -n | awk -v f="$format" '{a[NR]=$1} END{if (NR%2) print a[(NR+1)/2]; else printf f "\n", (a[NR/2]+a[NR/2+1])/2}'
}
median() { median_as %d "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{if (b > 0) printf "%.2f", a/b; else print "n/a"}'; }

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
same_or_die() { cmp -s "$1" "$2" || explain_diff "$1" "$2" "$3" "$4"; }

# ---- logs ------------------------------------------------------------------
# log: the compile log with CR LF; q_crlf, q_lf, q_alt: a quarter of it,
# with CR LF, LF alone and both by turns (q_alt also for the slower Windows
# runs); tiny_*: the lines "a" and "b" with CR LF, and by turns as a\r\n
# and b\n.
log=$work/log
echo "== generating the logs: ${size} MiB, each kind of line end and short lines ${quarter} MiB"
stamp; t0=$stamp_us
"$gen" "$size" "$log"
"$gen" "$quarter" "$work/q_crlf"
"$gen" -e lf "$quarter" "$work/q_lf"
"$gen" -e alternate "$quarter" "$work/q_alt"
"$gen" -k tiny "$quarter" "$work/tiny_crlf"
"$gen" -k tiny -e alternate "$quarter" "$work/tiny_alt"
: > "$work/empty"
stamp
log_bytes=$(wc -c < "$log")
echo "$log_bytes bytes, $(wc -l < "$log") lines, all logs in $(fmt_s $((stamp_us - t0))) s"
LC_ALL=C grep -q $'\x1a' "$log" && die "log holds a Ctrl-Z, which rewrite.sed does not handle"

# ---- correctness -----------------------------------------------------------
echo "== checking the outputs"
"$prog" "$log" "-o$work/check_tf" || die "tagferry failed on the log"
LC_ALL=C "$sed_bin" -f "$sed_script" "$log" > "$work/check"
same_or_die "$work/check_tf" "$work/check" "$log" "sed and tagferry outputs differ"
cat "$log" | "$prog" > "$work/check" || die "tagferry failed reading a pipe"
same_or_die "$work/check_tf" "$work/check" "$log" "tagferry file output differs from its pipe output"
"$prog" "$work/q_crlf" "-o$work/check_q" || die "tagferry failed on q_crlf"
for v in lf alt; do
    "$prog" "$work/q_$v" "-o$work/check" || die "tagferry failed on q_$v"
    same_or_die "$work/check_q" "$work/check" "$work/q_$v" "the $v line ends give another output"
done
"$prog" "$work/tiny_crlf" "-o$work/check_tiny" || die "tagferry failed on tiny_crlf"
"$prog" "$work/tiny_alt" "-o$work/check" || die "tagferry failed on tiny_alt"
same_or_die "$work/check_tiny" "$work/check" "$work/tiny_alt" "the short lines give another output by their line ends"
"$floor" "$log" "$work/check" 2>/dev/null || die "the floor program failed"
cmp -s "$log" "$work/check" || die "the floor program did not copy the log"
echo "identical ($(wc -c < "$work/check_tf") output bytes; sed, pipe, LF, alternating, short lines)"
rm -f "$work/check" "$work/check_tiny" "$work/check_q"

# ---- Wine ------------------------------------------------------------------
# A prefix of the benchmark's own, with a server that stays up through the
# runs (wineserver -p), so that its start-up is paid once; what is left of
# it, and of Wine's own start-up, is the run on an empty file.
if ((use_wine)); then
    wine_prefix=${BENCH_WINEPREFIX:-${TMPDIR:-/tmp}/tagferry-bench-wine-$(id -u)}
    export WINEPREFIX=$wine_prefix
    "$wine_run" "$exe" --version >/dev/null 2>&1 || die "cannot run $exe under Wine (prefix $wine_prefix)"
    # The session that wine-run.sh may have started ends, then ours starts.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    wineserver -p >/dev/null 2>&1 </dev/null || die "cannot start a persistent wineserver"
    wine_started=1
    "$wine_run" "$exe" "$work/empty" "-o$work/check" || die "$exe failed on an empty file"
    "$wine_run" "$exe" "$log" "-o$work/check" || die "$exe failed on the log"
    same_or_die "$work/check_tf" "$work/check" "$log" "tagferry.exe under Wine gives another output"
    "$prog" "$work/q_alt" "-o$work/check_quarter" || die "tagferry failed on q_alt"
    "$wine_run" "$exe" "$work/q_alt" "-o$work/check" || die "$exe failed on q_alt"
    same_or_die "$work/check_quarter" "$work/check" "$work/q_alt" "tagferry.exe under Wine gives another output"
    echo "tagferry.exe under Wine: identical"
    rm -f "$work/check" "$work/check_quarter"
fi
rm -f "$work/check_tf"

# ---- timed rounds ----------------------------------------------------------
out=$work/out
# Each file's command and the floor on it: tf_<file> and floor_<file>.
files=(log q_crlf q_lf q_alt tiny_crlf tiny_alt)
run_tf()        { "${pin[@]}" "$prog" "$work/$1" "-o$out"; }
run_floor()     { "${pin[@]}" "$floor" "$work/$1" "$out" 2>/dev/null; }
run_cp()        { "${pin[@]}" cp "$log" "$out"; }
run_dd()        { "${pin[@]}" dd if="$log" of="$out" bs=1M status=none; }
run_pipe_cat()  { "${pin_writer[@]}" cat "$log" | "${pin[@]}" cat > "$out"; }
run_pipe_tf()   { "${pin_writer[@]}" cat "$log" | "${pin[@]}" "$prog" > "$out"; }
run_sed()       { LC_ALL=C "${pin[@]}" "$sed_bin" -f "$sed_script" "$log" > "$out"; }
run_w_empty()   { "$wine_run" "$exe" "$work/empty" "-o$out"; }
run_w_file()    { "$wine_run" "$exe" "$log" "-o$out"; }
run_w_tf_file() { "$prog" "$log" "-o$out"; }
run_w_alt()     { "$wine_run" "$exe" "$work/q_alt" "-o$out"; }
run_w_tf_alt()  { "$prog" "$work/q_alt" "-o$out"; }

declare -A times label
label=([cp]="cp log out" [dd]="dd if=log of=out bs=1M"
       [pipe_cat]="cat log | cat > out" [pipe_tf]="cat log | tagferry > out"
       [sed]="LC_ALL=C sed -f rewrite.sed log > out"
       [w_empty]="wine tagferry.exe empty -oout" [w_file]="wine tagferry.exe log -oout"
       [w_tf_file]="tagferry log -oout (Wine rounds)" [w_alt]="wine tagferry.exe q_alt -oout"
       [w_tf_alt]="tagferry q_alt -oout (Wine rounds)")
for f in "${files[@]}"; do
    label[tf_$f]="tagferry $f -oout"
    label[floor_$f]="floor $f out"
done

# Runs each named command once, in order, and keeps its time.
round() {
    local r=$1
    local n line="round $r:"
    shift
    for n in "$@"; do
        rm -f "$out"
        stamp; t0=$stamp_us
        case $n in
            tf_*|floor_*) "run_${n%%_*}" "${n#*_}" ;;
            *) "run_$n" ;;
        esac || die "timed run '$n' failed"
        stamp
        times[$n]+="$((stamp_us - t0)) "
        line+=" $n $(fmt_s $((stamp_us - t0)))"
    done
    rm -f "$out"
    echo "$line"
}

names=()
for f in "${files[@]}"; do names+=("floor_$f" "tf_$f"); done
names+=(cp dd pipe_cat pipe_tf)
echo "== timing, $rounds round(s), interleaved; sed in the first $sed_rounds"
for ((r = 1; r <= rounds; r++)); do
    if ((r <= sed_rounds)); then round "$r" "${names[@]}" sed; else round "$r" "${names[@]}"; fi
done
names+=(sed)
if ((use_wine)); then
    # Rounds of their own: a long sed run between them would let Wine's
    # services idle.
    echo "== timing under Wine, $rounds round(s), interleaved with the native program"
    wnames=(w_empty w_file w_tf_file w_alt w_tf_alt)
    for ((r = 1; r <= rounds; r++)); do round "$r" "${wnames[@]}"; done
    names+=("${wnames[@]}")
fi

declare -A med
for n in "${names[@]}"; do
    # shellcheck disable=SC2086  # word splitting of the stored list is wanted
    med[$n]=$(median ${times[$n]})
done
# The median of the rounds' ratios of two commands' times.
pair_ratio() {
    local -a a b
    read -r -a a <<< "${times[$1]}"
    read -r -a b <<< "${times[$2]}"
    local i list=()
    for ((i = 0; i < ${#a[@]} && i < ${#b[@]}; i++)); do list+=("$(ratio "${a[i]}" "${b[i]}")"); done
    median_as %.2f "${list[@]}"
}

# ---- instructions per byte -------------------------------------------------
declare -A ir
ir_texts=("messages crlf" "messages lf" "build crlf" "build lf")
if awk -v i="$ir_size" 'BEGIN{exit !(i > 0)}'; then
    if command -v valgrind >/dev/null 2>&1; then
        echo "== callgrind on ${ir_size} MiB logs"
        small=$work/small.log
        for t in "${ir_texts[@]}"; do
            read -r kind ends <<< "$t"
            "$gen" -k "$kind" -e "$ends" "$ir_size" "$small"
            small_bytes=$(wc -c < "$small")
            if valgrind --tool=callgrind --callgrind-out-file=/dev/null \
                    "$prog" "$small" "-o$work/small_tf" 2> "$work/valgrind.txt"; then
                LC_ALL=C "$sed_bin" -f "$sed_script" "$small" > "$work/small_sed"
                same_or_die "$work/small_tf" "$work/small_sed" "$small" "under valgrind, tagferry output differs from sed ($t)"
                n=$(sed -n 's/^==[0-9]*== Collected : *\([0-9]*\).*/\1/p' "$work/valgrind.txt" | tail -n1)
                if [[ -n $n ]]; then
                    ir[$t]=$(awk -v i="$n" -v b="$small_bytes" 'BEGIN{printf "%.2f", i/b}')
                    echo "$t: ${ir[$t]} Ir/byte ($n Ir over $small_bytes bytes)"
                else
                    note "no 'Collected' figure in valgrind output"; tail -n 5 "$work/valgrind.txt"
                fi
            else
                note "valgrind run failed on $t; Ir/byte skipped"; tail -n 5 "$work/valgrind.txt"
            fi
        done
        rm -f "$small" "$work/small_tf" "$work/small_sed"
    else
        note "valgrind not installed; Ir/byte skipped"
    fi
fi

# ---- peak memory -----------------------------------------------------------
rss_file=""; rss_pipe=""; rss_cat=""
max_rss() { sed -n 's/.*Maximum resident set size (kbytes): *\([0-9]*\).*/\1/p' "$1"; }
if [[ -x /usr/bin/time ]] && /usr/bin/time -v true >/dev/null 2>&1; then
    echo "== peak memory"
    /usr/bin/time -v -o "$work/time.txt" "$prog" "$log" "-o$out"
    rss_file=$(max_rss "$work/time.txt")
    cat "$log" | /usr/bin/time -v -o "$work/time.txt" "$prog" > "$out"
    rss_pipe=$(max_rss "$work/time.txt")
    cat "$log" | /usr/bin/time -v -o "$work/time.txt" cat > "$out"
    rss_cat=$(max_rss "$work/time.txt")
    rm -f "$out" "$work/time.txt"
else
    note "GNU /usr/bin/time not available (Debian package 'time'); max RSS skipped"
fi

# ---- summary ---------------------------------------------------------------
mib() { awk -v b="$(wc -c < "$1")" 'BEGIN{printf "%.2f", b/1048576}'; }
echo
echo "== summary: $(mib "$log") MiB logs, short lines $(mib "$work/tiny_crlf") MiB, median of $rounds round(s) (sed: $((sed_rounds < rounds ? sed_rounds : rounds)))"
printf '%-40s %12s\n' "command" "seconds"
for n in "${names[@]}"; do
    printf '%-40s %12s\n' "${label[$n]}" "$(fmt_s "${med[$n]}")"
done

# figure, value, goal as "<= x" or ">= x"
row() {
    local what=$1 value=$2 goal=$3 verdict
    verdict=$(awk -v v="$value" -v g="${goal#* }" -v op="${goal%% *}" 'BEGIN{
        if (v !~ /^[0-9.]+$/) { print "-"; exit }
        ok = op == "<=" ? v <= g : v >= g; print ok ? "met" : "NOT met" }')
    printf '%-62s %8s %8s  %s\n' "$what" "$value" "$goal" "$verdict"
}
echo
printf '%-62s %8s %8s  %s\n' "figure" "value" "goal" ""
row "CR LF log (${size} MiB), file to file / floor" "$(pair_ratio tf_log floor_log)" "<= 1.08"
echo "(beside the floor: cp $(ratio "${med[cp]}" "${med[floor_log]}")x, dd bs=1M $(ratio "${med[dd]}" "${med[floor_log]}")x, tagferry / cp $(ratio "${med[tf_log]}" "${med[cp]}")x)"
row "CR LF log (${quarter} MiB) / floor" "$(pair_ratio tf_q_crlf floor_q_crlf)" "<= 1.05"
row "LF-only log (${quarter} MiB) / floor" "$(pair_ratio tf_q_lf floor_q_lf)" "<= 1.25"
row "CR LF and LF by turns (${quarter} MiB) / floor" "$(pair_ratio tf_q_alt floor_q_alt)" "<= 1.20"
row "short lines a\\r\\n b\\r\\n / floor" "$(pair_ratio tf_tiny_crlf floor_tiny_crlf)" "<= 1.00"
row "short lines a\\r\\n b\\n / floor" "$(pair_ratio tf_tiny_alt floor_tiny_alt)" "<= 1.55"
row "cat log | tagferry > out / cat log | cat > out" "$(pair_ratio pipe_tf pipe_cat)" "<= 1.10"
for t in "${ir_texts[@]}"; do
    printf '%-62s %8s  %s\n' "instructions per byte, $t (callgrind, ${ir_size} MiB)" "${ir[$t]:-skipped}" "(for information)"
done
row "peak RSS, file to file (KiB)" "${rss_file:-skipped}" "<= 4096"
row "peak RSS, pipe (KiB; cat: ${rss_cat:-?})" "${rss_pipe:-skipped}" "<= 4096"
printf '%-62s %8s  %s\n' "sed / tagferry" "$(ratio "${med[sed]}" "${med[tf_log]}")" "(for information)"
if ((use_wine)); then
    w_start=${med[w_empty]}
    w_file=$((med[w_file] - w_start))
    w_alt=$((med[w_alt] - w_start))
    echo "Wine: start-up $(fmt_s "$w_start") s (the run on an empty file), subtracted below"
    row "tagferry.exe under Wine / native, log" "$(ratio "$w_file" "${med[w_tf_file]}")" "<= 1.2"
    row "tagferry.exe under Wine / native, q_alt" "$(ratio "$w_alt" "${med[w_tf_alt]}")" "<= 1.2"
else
    echo "Wine rows: $wine_why"
fi
