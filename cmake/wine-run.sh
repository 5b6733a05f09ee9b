#!/bin/sh
# Runs a Windows program under Debian's 64-bit wine, in a prefix of the
# build's own. CTest uses this as the Windows build's emulator.
#
#   wine-run.sh BUILD PROGRAM.exe [ARGS...]   run a program
#   wine-run.sh BUILD --start                 bring the prefix up (a fixture)
#   wine-run.sh BUILD --stop                  stop its wine server, remove it
#
# BUILD is the build directory; it only names the prefix. The prefix itself
# lives in a private directory of this user under TMPDIR (or /tmp), not in
# the build tree: wine refuses a prefix it does not own and needs symbolic
# links and locks in it, and a checkout may sit on a file system (a network
# share, a root-squashed mount) that gives none of that. It is about 700 MB,
# so --stop removes it; the next start makes it again in a few seconds.
#
# Wine's server and its background services must not be started by a program
# whose output CTest reads: they inherit the pipe and hold it open until the
# server exits, so every test crawls and a persistent server hangs the run.
# The first caller therefore starts them itself with their output detached,
# under a lock so that parallel tests start them once; `wineserver -p`
# answers 2 when a server for the prefix is already up. The first start also
# creates the prefix (its "syswow64\rundll32.exe" complaint is expected,
# there is no 32-bit wine).
#
# A failure to bring wine up is reported on both standard output and standard
# error: CTest's test discovery reads only standard output.
set -eu
build=$1; shift
fail() {
  echo "wine-run: $*"
  echo "wine-run: $*" >&2
  exit 1
}

uid=$(id -u)
base=${TMPDIR:-/tmp}/velmora-wine-$uid
mkdir -m 700 -p "$base" 2>/dev/null || fail "cannot make $base"
# A shared /tmp lets anybody create this name first: use it only if it is a
# real directory of ours that nobody else can enter.
if [ -L "$base" ] || [ ! -d "$base" ] || [ ! -O "$base" ]; then
  fail "$base is not a directory of this user's own; remove it"
fi
mode=$(stat -c %a "$base")
[ "$mode" = 700 ] || fail "$base is not private to this user (mode $mode, not 700); remove it"
prefix=$base/$(printf '%s' "$build" | cksum | cut -d' ' -f1)

WINEPREFIX=$prefix
WINEDEBUG=-all                        # also silences /usr/bin/wine's "wine32 is missing"
WINEDLLOVERRIDES="mscoree,mshtml="    # no offers to install Mono and Gecko
WINEARCH=win64
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES WINEARCH
server=/usr/lib/wine/wineserver
wine=/usr/lib/wine/wine64

if [ "${1:-}" = --stop ]; then
  "$server" -k </dev/null >/dev/null 2>&1 || true
  "$server" -w </dev/null >/dev/null 2>&1 || true
  rm -rf "$prefix" "$prefix.log"
  exit 0
fi

# Starts the server and, when it was not up yet, makes or refreshes the
# prefix. A prefix left half made would fail every later program, so a
# failed start stops the server again. The server and the services must not
# inherit the lock's descriptor: they outlive this script and would hold the
# lock for ever.
bring_up() {
  rc=0
  "$server" -p </dev/null >>"$prefix.log" 2>&1 9>&- || rc=$?
  case $rc in
    0) if "$wine" wineboot.exe -i </dev/null >>"$prefix.log" 2>&1 9>&- &&
          [ -f "$prefix/drive_c/windows/system32/kernel32.dll" ]; then
         return 0
       fi
       echo "wineboot failed" >>"$prefix.log"
       "$server" -k </dev/null >/dev/null 2>&1 9>&- || true
       "$server" -w </dev/null >/dev/null 2>&1 9>&- || true
       return 1 ;;
    2) return 0 ;;                    # already up
    *) echo "wineserver -p exited with $rc" >>"$prefix.log"; return 1 ;;
  esac
}

mkdir -p "$prefix" || fail "cannot make $prefix"
status=0
(
  flock 9 || exit 3
  : >"$prefix.log"
  # A machine under heavy load can make the first start time out; once more.
  bring_up || bring_up || exit 4
) 9>"$prefix.lock" || status=$?
case $status in
  0) ;;
  3) fail "cannot lock $base" ;;
  *) fail "cannot bring up the wine prefix $prefix for $build:" \
       "$(tail -n 8 "$prefix.log" 2>/dev/null | tr '\n' ' ')" ;;
esac

[ "${1:-}" = --start ] && exit 0
exec "$wine" "$@"
