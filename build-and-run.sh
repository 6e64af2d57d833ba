#!/usr/bin/env bash
# Builds the program and starts it beside a demo archive server on the built-in query-server
# address. With no argument the window opens demo/sample.ql; choose "Start Download" to watch
# the run. Closing the window (or Exit) ends the program and the demo server with it. Before
# anything is installed or built it checks that there is a display and that the port is free.
set -euo pipefail
cd "$(dirname "$0")"
BUILD=${BUILD_DIR:-build}

# A window needs a display. (QT_QPA_PLATFORM set: the user chose where the window goes.)
if [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if [ -z "${DISPLAY:-}" ]; then
    echo "No display: DISPLAY is not set, so the window cannot open. Run this in a desktop session, or try it headless with: xvfb-run -a ./build-and-run.sh" >&2
    exit 1
  fi
  case "$DISPLAY" in
    :*)
      number=${DISPLAY#:}
      number=${number%%.*}
      if [ ! -S "/tmp/.X11-unix/X$number" ]; then
        echo "No display: nothing serves DISPLAY=$DISPLAY, so the window cannot open. Run this in a desktop session, or try it headless with: xvfb-run -a ./build-and-run.sh" >&2
        exit 1
      fi ;;
  esac
fi

# The address the program will be built with: http://HOST[:PORT]
QUERY_SERVER=${VANTROVE_QUERY_SERVER:-}
if [ -z "$QUERY_SERVER" ] && [ -f "$BUILD/CMakeCache.txt" ]; then
  QUERY_SERVER=$(sed -n 's/^VANTROVE_QUERY_SERVER:STRING=//p' "$BUILD/CMakeCache.txt")
fi
if [ -z "$QUERY_SERVER" ]; then
  QUERY_SERVER=$(sed -n 's/^set(VANTROVE_QUERY_SERVER "\([^"]*\)".*/\1/p' CMakeLists.txt)
fi
HOSTPORT=${QUERY_SERVER#http://}
HOSTPORT=${HOSTPORT%%/*}
HOST=${HOSTPORT%%:*}
PORT=80
if [ "$HOSTPORT" != "$HOST" ]; then PORT=${HOSTPORT##*:}; fi
case "$HOST" in
  localhost|127.0.0.1) ;;
  *) echo "The query server $QUERY_SERVER is not on this machine; the demo server cannot stand in for it." >&2
     exit 1 ;;
esac
if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
  echo "Port $PORT is taken by another program; the demo server needs it ($QUERY_SERVER). Stop that program and try again." >&2
  exit 1
fi

./install-packages.sh
CONFIG=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ -n "${VANTROVE_QUERY_SERVER:-}" ]; then CONFIG+=("-DVANTROVE_QUERY_SERVER=$VANTROVE_QUERY_SERVER"); fi
cmake -S . -B "$BUILD" "${CONFIG[@]}" >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target vantrove archive_server

LOG=$(mktemp)
"$BUILD/tests/support/archive_server" --demo --port "$PORT" >"$LOG" 2>&1 &
SERVER=$!
trap 'kill "$SERVER" 2>/dev/null || true; wait "$SERVER" 2>/dev/null || true; rm -f "$LOG"' EXIT
for _ in $(seq 50); do
  grep -q listening "$LOG" && break
  if ! kill -0 "$SERVER" 2>/dev/null; then cat "$LOG" >&2; exit 1; fi
  sleep 0.1
done
echo "Demo archive server on $QUERY_SERVER; close the window or choose Exit to end both."

if [ $# -eq 0 ]; then set -- demo/sample.ql; fi
"$BUILD/app/vantrove" "$@"
