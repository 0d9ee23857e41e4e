#!/bin/bash
# Runs a fuzz campaign: each libFuzzer target for SECONDS, one worker.
#   scripts/fuzz.sh BUILD_DIR SECONDS [TARGET...]
#   (targets: docstring text overloads; all by default)
# First replays the committed regression inputs (tests/fuzz/regressions/TARGET),
# then fuzzes from the seed corpus (written by the build's write_seeds from
# the shared edge cases) and the working corpus kept in
# BUILD_DIR/corpus/TARGET between runs.  A crash input is written to
# BUILD_DIR/artifacts/TARGET/ and the script exits non-zero.
# Prints one summary line per target: runs, coverage (cov) and features (ft).
set -euo pipefail
build="$1"
seconds="$2"
shift 2
targets=("$@")
[ $# -gt 0 ] || targets=(docstring text overloads)
repo="$(cd "$(dirname "$0")/.." && pwd)"
binaries="$build/tests/fuzz"

"$binaries/write_seeds" "$build/seeds"
status=0
for target in "${targets[@]}"; do
    binary="$binaries/fuzz_$target"
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target/"
    log="$build/fuzz_$target.log"
    mkdir -p "$corpus" "$artifacts"
    regressions="$repo/tests/fuzz/regressions/$target"
    if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
        "$binary" -runs=0 "$regressions"/* >"$build/fuzz_${target}_regressions.log" 2>&1 || {
            echo "fuzz_$target: a regression input fails again, see $build/fuzz_${target}_regressions.log"
            tail -n 30 "$build/fuzz_${target}_regressions.log"
            status=1
            continue
        }
    fi
    # -timeout: the parser is linear, so any single input taking seconds is a finding.
    if "$binary" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "$build/seeds/$target" >"$log" 2>&1; then
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
        last="$(grep -E '^#[0-9]+' "$log" | tail -n 1)"
        echo "fuzz_$target: ${seconds}s, $runs runs, $(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [^ ]+' <<<"$last")"
    else
        echo "fuzz_$target: FAILED, input saved in $artifacts; log $log"
        grep -E -A 30 'ERROR|invariant broken|==[0-9]+==' "$log" | head -n 60
        status=1
    fi
done
exit $status
