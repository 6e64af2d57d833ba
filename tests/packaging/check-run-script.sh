#!/usr/bin/env bash
# build-and-run.sh says what stands in the way before it installs or builds anything: no
# display, a display that nothing serves, and a demo-server port that is taken.
set -euo pipefail
src=$1
build_dir=$2

scratch=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the script with the given environment changes; sets out and rc.
run() {
  set +e
  out=$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM BUILD_DIR="$scratch/build" "$@" \
        "$src/build-and-run.sh" 2>&1)
  rc=$?
  set -e
}

expect_stopped_before_building() {
  [ "$rc" = 1 ] || fail "$1: exit status $rc, not 1: $out"
  [ ! -e "$scratch/build" ] || fail "$1: it built before it checked"
  [ "$(wc -l <<<"$out")" = 1 ] || fail "$1: more than one line: $out"
}

run
expect_stopped_before_building "no DISPLAY"
grep -q 'DISPLAY is not set' <<<"$out" || fail "no DISPLAY: $out"
grep -q 'xvfb-run -a ./build-and-run.sh' <<<"$out" || fail "no DISPLAY: says nothing of xvfb-run: $out"

run DISPLAY=:7777
expect_stopped_before_building "a display nothing serves"
grep -q 'DISPLAY=:7777' <<<"$out" || fail "a display nothing serves: $out"

"$build_dir/tests/support/archive_server" --port 0 >"$scratch/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  grep -q listening "$scratch/server.log" && break
  sleep 0.1
done
port=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\).*|\1|p' "$scratch/server.log")
[ -n "$port" ] || fail "the port-taking server did not start: $(cat "$scratch/server.log")"
run QT_QPA_PLATFORM=offscreen VANTROVE_QUERY_SERVER="http://localhost:$port"
expect_stopped_before_building "port taken"
grep -q "Port $port is taken" <<<"$out" || fail "port taken: $out"
echo "first-start checks passed"
