#!/usr/bin/env bash
# The set-up's Python step on a machine where nothing of it exists yet: an
# empty virtual environment (pip, no packages) must end with the pinned
# ziglang in it, a second run must install nothing, and a step that cannot
# succeed must say which step failed and exit non-zero rather than stop in
# silence.
set -uo pipefail
cd "$(dirname "$0")/../.."

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

pinned=$(sed -n 's/^zig_version=//p' scripts/setup.sh)
/usr/bin/python3 -m venv "$tmp/venv" || { echo "cannot make an empty environment"; exit 1; }

if out=$(scripts/setup.sh --python-only --venv "$tmp/venv" 2>&1); then
  got=$("$tmp/venv/bin/python3" -c 'import importlib.metadata as m; print(m.version("ziglang"))' 2>&1)
  [ "$got" = "$pinned" ] || fail "after the set-up the environment has ziglang '$got', want $pinned"
  "$tmp/venv/bin/python3" -m ziglang version >/dev/null 2>&1 || fail "the installed zig does not run"
else
  fail "the set-up failed on an empty environment:"; printf '%s\n' "$out" | sed 's/^/    /'
fi

out=$(scripts/setup.sh --python-only --venv "$tmp/venv" 2>&1)
grep -q "already in" <<<"$out" && ! grep -q "installing" <<<"$out" ||
  { fail "a second run did not pass through:"; printf '%s\n' "$out" | sed 's/^/    /'; }

# No registry and no wheel: the install step fails, and says so.
/usr/bin/python3 -m venv "$tmp/offline"
out=$(PIP_NO_INDEX=1 PIP_FIND_LINKS="$tmp/none" scripts/setup.sh --python-only --venv "$tmp/offline" 2>&1)
rc=$?
[ $rc -ne 0 ] || fail "the set-up exited 0 although ziglang could not be installed"
grep -q "setup: FAILED: installing ziglang $pinned" <<<"$out" ||
  { fail "the failure does not name its step:"; printf '%s\n' "$out" | sed 's/^/    /'; }

[ $failures -eq 0 ] && echo "set-up Python step: passed" || echo "set-up Python step: $failures failures"
[ $failures -eq 0 ]
