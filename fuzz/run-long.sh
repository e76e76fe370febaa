#!/usr/bin/env bash
# Runs every fuzzer of a built fuzz tree for a while, one after the other, with the limits
# the targets must keep (1 s per input, 256 MB), each growing a corpus of its own from its
# seeds. Copies of the binaries run, so a rebuild meanwhile leaves the run alone.
# A fault's input lands in <out>/artifacts/; move it into fuzz/seeds/<target>/ with the fix.
#
# Usage: fuzz/run-long.sh [seconds-each] [fuzz-build-dir] [out-dir]
#   (default 600 s, build/fuzz, /tmp/velora-fuzz). Prints one line per target.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-600}
build=$(cd "${2:-$here/../build/fuzz}" && pwd)
out=${3:-/tmp/velora-fuzz}
mkdir -p "$out/bin" "$out/artifacts"

# ASan keeps freed memory in quarantine (256 MB by default) to catch late uses; that alone
# would pass libFuzzer's RSS limit after a few minutes, so the quarantine is kept small.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}
status=0
for seeds in "$here"/seeds/*/; do
    name=$(basename "$seeds")
    cp "$build/fuzz/$name" "$out/bin/$name"
    mkdir -p "$out/corpus/$name"
    log="$out/$name.log"
    started=$SECONDS
    if nice -n 19 "$out/bin/$name" -max_total_time="$seconds" -rss_limit_mb=256 \
        -malloc_limit_mb=256 -timeout=1 -print_final_stats=1 \
        -artifact_prefix="$out/artifacts/$name-" "$out/corpus/$name" "$seeds" >"$log" 2>&1; then
        result=clean
    else
        result="FAULT (see $log)"
        status=1
    fi
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
    echo "$name: $result, $runs inputs in $((SECONDS - started)) s, corpus $(ls "$out/corpus/$name" | wc -l) files"
done
exit $status
