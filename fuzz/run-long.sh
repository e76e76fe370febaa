#!/usr/bin/env bash
# Runs fuzzers of a built fuzz tree for a while, one after the other, with the limits
# the targets must keep (1 s per input, 256 MB), each growing a corpus of its own from its
# seeds. Copies of the binaries run, so a rebuild meanwhile leaves the run alone.
# A fault's input lands in <out>/artifacts/; move it into fuzz/seeds/<target>/ with the fix.
#
# Usage: fuzz/run-long.sh [seconds-each] [fuzz-build-dir] [out-dir] [target...]
#   (default 600 s, build/fuzz, /tmp/velora-fuzz, every target with seeds, in name order).
#   FUZZ_NICE sets the niceness (default 19). Prints one line per target: the outcome,
#   inputs run, wall time, inputs per second, final coverage (cov/ft), peak RSS, corpus.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-600}
build=$(cd "${2:-$here/../build/fuzz}" && pwd)
out=${3:-/tmp/velora-fuzz}
shift $(($# < 3 ? $# : 3))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for seeds in "$here"/seeds/*/; do
        targets+=("$(basename "$seeds")")
    done
fi
mkdir -p "$out/bin" "$out/artifacts"

# ASan keeps freed memory in quarantine (256 MB by default) to catch late uses; that alone
# would pass libFuzzer's RSS limit after a few minutes, so the quarantine is kept small.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}
status=0
for name in "${targets[@]}"; do
    seeds="$here/seeds/$name"
    [ -d "$seeds" ] || { echo "$name: no seeds in $seeds" >&2; exit 2; }
    cp "$build/fuzz/$name" "$out/bin/$name"
    mkdir -p "$out/corpus/$name"
    log="$out/$name.log"
    started=$SECONDS
    if nice -n "${FUZZ_NICE:-19}" "$out/bin/$name" -max_total_time="$seconds" -rss_limit_mb=256 \
        -malloc_limit_mb=256 -timeout=1 -print_final_stats=1 \
        -artifact_prefix="$out/artifacts/$name-" "$out/corpus/$name" "$seeds" >"$log" 2>&1; then
        result=clean
    else
        result="FAULT (see $log)"
        status=1
    fi
    figure() { grep -o "stat::$1: *[0-9]*" "$log" | grep -o '[0-9]*$' || echo '?'; }
    # The last status line libFuzzer printed holds the coverage reached.
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || true)
    echo "$name: $result, $(figure number_of_executed_units) inputs in $((SECONDS - started)) s," \
        "$(figure average_exec_per_sec)/s, ${cov:-cov: ?}, peak RSS $(figure peak_rss_mb) MB," \
        "corpus $(ls "$out/corpus/$name" | wc -l) files"
done
exit $status
