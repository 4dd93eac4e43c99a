#!/usr/bin/env bash
# The demo game through `brannic run`, as a device runs it: a first start extracts the
# shipped packages under the extraction screen, runs the Lua entry script and reaches the
# lobby online through a socket session with an echoing frame server; a second start
# extracts nothing and gets there too. Also the run's exit codes for an unusable app
# directory and a boot that does not reach Lua in time.
#   boot_run.sh BRANNIC FRAME_SERVER APP_DIR WORK_DIR
set -euo pipefail
brannic="$1"
server="$2"
app="$3"
work="$4"
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "boot_run: $*" >&2
    exit 1
}
# The log must hold the fixed text $2.
expect_line() {
    grep -qF -- "$2" "$1" || fail "$1 lacks: $2"
}

# An echoing frame server on a free port; the demo finds it through the environment.
"$server" --echo --port 0 >"$work/server.out" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true' EXIT
exec 3< <(tail -n +1 --pid="$server_pid" -f "$work/server.out")
read -r -t 10 line <&3 || fail "the frame server did not start"
port=$(sed -n 's/^frame server listening on port \([0-9]*\)$/\1/p' <<<"$line")
[ -n "$port" ] || fail "the frame server said: $line"
export BRANNIC_DEMO_SERVER_PORT="$port"

run() {
    local name="$1"
    shift
    local status=0
    "$brannic" run "$app" --persistent "$work/persistent" --fps 0 --screen 1280x720 \
        --trace "$work/$name.trace" "$@" >"$work/$name.log" 2>&1 || status=$?
    echo "$status"
}

# First start: 150 frames are 5 s of game time at 30 frames a second.
status=$(run first --frames 150 --screenshot "$work/first.png" --screenshot-every 4 "$work/frames")
[ "$status" = 0 ] || fail "the first start ended with $status (see $work/first.log)"
expect_line "$work/first.log" "ReefstormExtractLoading Awake"
expect_line "$work/first.log" "[demo] Main: brannic demo 1.0 starts on android"
expect_line "$work/first.log" "[demo] Game: entering the lobby online"
expect_line "$work/first.log" "[demo] Network: ST_Load message 1 from demo: hello from the demo"
expect_line "$work/first.log" "[demo] Lobby: server says hello from the demo"
grep -q '"name":"CompressProgress"' "$work/first.trace" || fail "no extraction progress in the trace"
grep -q '"progress":100' "$work/first.trace" || fail "the extraction did not reach 100%"
[ -f "$work/persistent/brannic/files.txt" ] || fail "the resource tree was not extracted"
ls "$work"/persistent/brannic/android/*.lab >/dev/null || fail "no script bundles were extracted"
[ "$(head -c 8 "$work/first.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
    fail "the screenshot is no PNG"

expect_line "$work/first.log" "CompressVersion: oldVersion:0 appPkgVersion:1"
expect_line "$work/first.log" "解包完成"

# Second start: the resources are in place and of the shipped version; no package is
# copied or unpacked again (the pipeline still reports its steps, 0% and 100%).
status=$(run second --frames 150)
[ "$status" = 0 ] || fail "the second start ended with $status (see $work/second.log)"
expect_line "$work/second.log" "CompressVersion: oldVersion:1 appPkgVersion:1"
expect_line "$work/second.log" "[demo] Game: entering the lobby online"
if grep -qF -e "解包完成" -e "brannic0.pkg" "$work/second.log"; then
    fail "the second start extracted again"
fi

# Exit codes: 2 for an app directory without an installer's files, 3 for a boot that
# has not reached Lua within the frame limit.
status=0
"$brannic" run "$work/no-such-app" --fps 0 --frames 1 >"$work/missing.log" 2>&1 || status=$?
[ "$status" = 2 ] || fail "a missing app directory ended with $status, not 2"
expect_line "$work/missing.log" "does not exist"
rm -rf "$work/persistent"
status=$(run early --frames 2 --until-lua)
[ "$status" = 3 ] || fail "a boot cut short ended with $status, not 3"
expect_line "$work/early.log" "the boot did not reach Lua within the limit"
echo "boot_run: ok"
