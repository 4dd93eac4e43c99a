#!/usr/bin/env bash
# Runs a command with an echoing frame server of its own: starts brannic-frame-server
# --echo on a free port of 127.0.0.1 and ::1, appends the port to the command's
# arguments, and stops the server when the command ends (its status is the command's).
#   with_frame_server.sh SERVER COMMAND [ARGS...]
set -euo pipefail
server="$1"
shift
out=$(mktemp)
"$server" --echo --port 0 >"$out" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; rm -f "$out"' EXIT
port=""
for _ in $(seq 1 200); do
    port=$(sed -n 's/^frame server listening on port \([0-9]*\)$/\1/p' "$out")
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "with_frame_server: the server did not start" >&2; exit 1; }
    read -r -t 0.05 <> <(:) || true
done
[ -n "$port" ] || { echo "with_frame_server: no port from the server" >&2; exit 1; }
"$@" "$port"
