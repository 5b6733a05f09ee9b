#!/bin/sh
# Runs a Windows program under Debian's 64-bit wine, in a prefix of the
# build's own. CTest uses this as the Windows build's emulator.
#
#   wine-run.sh PREFIX PROGRAM.exe [ARGS...]   run a program
#   wine-run.sh PREFIX --start                 bring the prefix up (a fixture)
#   wine-run.sh PREFIX --stop                  stop its wine server
#
# Wine's server and its background services must not be started by a program
# whose output CTest reads: they inherit the pipe and hold it open until the
# server exits, so every test crawls and a persistent server hangs the run.
# The first caller therefore starts them itself with their output detached,
# under a lock so that parallel tests start them once; `wineserver -p`
# answers 2 when a server for the prefix is already up. The first start also
# creates the prefix (a few seconds; its "syswow64\rundll32.exe" complaint is
# expected, there is no 32-bit wine).
set -eu
prefix=$1; shift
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
  exit 0
fi

mkdir -p "$prefix"
# The server and the services must not inherit the lock's descriptor: they
# outlive this script and would hold the lock for ever.
(
  flock 9
  if "$server" -p </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" wineboot.exe -i </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$prefix.lock"

[ "${1:-}" = --start ] && exit 0
exec "$wine" "$@"
