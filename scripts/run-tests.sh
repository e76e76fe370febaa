#!/usr/bin/env bash
# Runs the tests of a configured and built preset: every case once, except that a case
# labelled "realtime" (it plays in real time, and a loaded machine can starve it) may run
# a second time when it failed. Any other failure fails at once.
# Usage: scripts/run-tests.sh preset [ctest options, e.g. -R REGEX]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
shift
ctest --preset "$preset" -LE '^realtime$' "$@"
if ! ctest --preset "$preset" -L '^realtime$' "$@"; then
    echo "Real-time cases failed; running the failed ones once more." >&2
    ctest --preset "$preset" -L '^realtime$' --rerun-failed "$@"
fi
