#!/usr/bin/env bash
# Runs a command that must fail with exit status 1 and print a Lua traceback naming the
# failing script. Usage: expect_failure.sh SCRIPT_NAME COMMAND...
set -u
name="$1"
shift
output=$("$@" 2>&1)
status=$?
if [ "$status" -ne 1 ]; then
    echo "expected exit status 1, got $status"; echo "$output"; exit 1
fi
if ! grep -q "stack traceback" <<<"$output" || ! grep -q "$name" <<<"$output"; then
    echo "missing traceback naming $name:"; echo "$output"; exit 1
fi
echo "failed as expected"
