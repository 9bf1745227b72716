#!/bin/sh
# Runs a Windows program under Wine:  wine-run.sh PROGRAM.exe [ARGS...]
# Standard input and output reach the program as they are, and its exit
# status is this script's. Wine's own diagnostics are silenced.
#
# The Wine prefix is made on first use, once, even by runs in parallel:
# $WINEPREFIX when set (the tests' wrapper, BUILD/wine-run.sh, sets it to
# BUILD/wine-prefix), else ${TMPDIR:-/tmp}/tagferry-wine-prefix-<uid>.
# When the system can build a Shift_JIS (code page 932) locale, arguments and
# file names pass between Linux and the program as the same Shift_JIS bytes;
# otherwise only ASCII is sure to. TAGFERRY_WINE_C_LOCALE=1 runs the program
# in the C locale all the same (code page 437), as a Windows set to another
# language than Japanese.
set -u

if [ $# -lt 1 ]; then
    echo "usage: wine-run.sh PROGRAM.exe [ARGS...]" >&2
    exit 125
fi

: "${WINEPREFIX:=${TMPDIR:-/tmp}/tagferry-wine-prefix-$(id -u)}"
export WINEPREFIX
state=$WINEPREFIX/tagferry

export WINEDEBUG=-all
# No Mono or Gecko install prompts.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Nothing may open a window.
unset DISPLAY WAYLAND_DISPLAY

# Wine takes the Unix code page from the locale's codeset name, and knows
# Shift_JIS only by the name CP932; glibc has no such locale, so one is built
# from its Shift_JIS character map under that name.
make_locale() {
    command -v localedef >/dev/null 2>&1 || return 1
    charmaps=/usr/share/i18n/charmaps
    [ -r "$charmaps/SHIFT_JIS.gz" ] && [ -r /usr/share/i18n/locales/ja_JP ] || return 1
    mkdir -p "$state/locale" || return 1
    gzip -dc "$charmaps/SHIFT_JIS.gz" |
        sed 's/^<code_set_name>.*/<code_set_name> CP932/' >"$state/locale/CP932" || return 1
    # Exit status 1 only means warnings; the result is checked instead.
    localedef --no-warnings=ascii -i ja_JP -f "$state/locale/CP932" \
        "$state/locale/ja_JP.CP932" >>"$state/setup.log" 2>&1
    [ "$(LOCPATH=$state/locale LC_ALL=ja_JP.CP932 locale charmap 2>/dev/null)" = CP932 ]
}

use_env() {
    if [ -f "$state/sjis" ] && [ -z "${TAGFERRY_WINE_C_LOCALE:-}" ]; then
        LOCPATH=$state/locale
        LC_ALL=ja_JP.CP932
        export LOCPATH
    else
        LC_ALL=C
    fi
    export LC_ALL
    if [ -f "$state/own" ]; then
        # A 32-bit prefix, like the program's users have.
        WINEARCH=win32
        # Wine's menu entries and folder links go to a home of its own.
        HOME=$state/home
        export WINEARCH HOME
        unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
    fi
}

setup() {
    [ -f "$state/ready" ] && return 0
    : >"$state/setup.log"
    # A prefix made here is this script's alone; an existing one is left as it is.
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$state/home" && : >"$state/own" || return 1
    fi
    rm -f "$state/sjis"
    if make_locale; then : >"$state/sjis"; fi
    use_env
    wineboot -i >>"$state/setup.log" 2>&1 </dev/null 9>&- || return 1
    : >"$state/ready"
}

# The first Wine process of a session starts the wineserver and Wine's
# services, and they keep its standard error open for seconds after it ends:
# a caller reading that to its end (ctest, a test runner) would wait for them.
# So a session is started here, detached, before the program runs. The
# wineserver stays 3 s after the last program, so that runs in a row find it;
# Debian's wineserver script would otherwise make that 0 (-p0), and nearly
# every run would start a new session.
start_session() {
    wineserver -p3 </dev/null >/dev/null 2>&1 9>&-
    # 2: a wineserver is running already, and so are the services.
    [ $? -eq 2 ] && return 0
    wineboot </dev/null >/dev/null 2>&1 9>&-
}

prepare() {
    setup || return 1
    use_env
    # Without a session started here the program still runs, only slower.
    start_session || :
}

mkdir -p "$state" || exit 125
status=0
if command -v flock >/dev/null 2>&1; then
    # Runs in parallel wait for the one making the prefix or starting the
    # session. Wine's daemons must not inherit the lock (9>&- above).
    (
        flock 9 || exit 1
        prepare
    ) 9>"$state/lock" || status=$?
else
    prepare || status=$?
fi
if [ "$status" -ne 0 ] || [ ! -f "$state/ready" ]; then
    echo "wine-run.sh: cannot make the Wine prefix $WINEPREFIX; see $state/setup.log" >&2
    exit 125
fi

use_env
exec wine "$@"
