#!/bin/bash
# Runs the Python-surface fuzz harnesses (tests/fuzz/python/fuzz_*.py) under
# atheris, against the module of the `pyfuzz` preset installed into PYTHON's
# environment (the nox session pyfuzz does both).
#   scripts/pyfuzz.sh PYTHON BUILD_DIR SECONDS [HARNESS...]
#   (harnesses: list callbacks exports pickle functions; all by default)
# For each harness: replays the committed regression inputs
# (tests/fuzz/python/regressions/HARNESS), then fuzzes for SECONDS from the
# working corpus BUILD_DIR/pycorpus/HARNESS (kept between runs, written to)
# and the committed seeds (tests/fuzz/python/corpus/HARNESS, only read).  A
# crash, a sanitizer report or a broken oracle (an uncaught exception) saves
# the input in BUILD_DIR/pyartifacts/HARNESS/ and the script exits non-zero.
# Prints one summary line per harness: runs, runs per second, and libFuzzer's
# cov (edges of the whole instrumented module: src/module, src/core,
# src/docstring and pybind11's templates) and ft (features).  With
# PYFUZZ_COVERAGE=1 (make pyfuzz), also the edges of src/module's own
# functions that each harness's corpus reaches, and all of them together
# (tests/fuzz/python/module_edges.py).
set -euo pipefail
python="$1"
build="$2"
seconds="$3"
shift 3
harnesses=("$@")
[ $# -gt 0 ] || harnesses=(list callbacks exports pickle functions)
repo="$(cd "$(dirname "$0")/.." && pwd)"
here="$repo/tests/fuzz/python"

# The sanitizer runtimes with libFuzzer, from the atheris package (its
# extension and the module report to the same libFuzzer), loaded before the
# interpreter; libstdc++ with them, so that ASan finds the C++ functions it
# intercepts.  CPython's own allocator off, so that ASan sees every object.
atheris_libs="$("$python" -c 'import atheris; print(atheris.path())')"
export LD_PRELOAD="$atheris_libs/asan_with_fuzzer.so $(clang++-14 -print-file-name=libstdc++.so.6)"
export PYTHONMALLOC=malloc
# Leaks: CPython keeps its objects at exit (the leak check covers leaks).  A
# failed allocation is an error for the caller to report (MemoryError), not
# the end of the process.
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:handle_abort=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export PYTHONPATH="$here${PYTHONPATH:+:$PYTHONPATH}"

status=0
reports=()
for harness in "${harnesses[@]}"; do
    script="$here/fuzz_$harness.py"
    corpus="$build/pycorpus/$harness"
    seeds="$here/corpus/$harness"
    artifacts="$build/pyartifacts/$harness/"
    log="$build/pyfuzz_$harness.log"
    mkdir -p "$corpus" "$artifacts"
    regressions="$here/regressions/$harness"
    if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
        "$python" "$script" -runs=0 "$regressions"/* >"$build/pyfuzz_${harness}_regressions.log" 2>&1 || {
            echo "fuzz_$harness: a regression input fails again, see $build/pyfuzz_${harness}_regressions.log"
            tail -n 40 "$build/pyfuzz_${harness}_regressions.log"
            status=1
            continue
        }
    fi
    dirs=("$corpus")
    [ -d "$seeds" ] && dirs+=("$seeds")
    # -timeout: one input is a few dozen operations on small vectors; seconds
    # mean a hang.
    if "$python" "$script" -max_total_time="$seconds" -max_len=2048 -timeout=20 -rss_limit_mb=3072 \
        -print_final_stats=1 -artifact_prefix="$artifacts" "${dirs[@]}" >"$log" 2>&1; then
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
        last="$(grep -E '^#[0-9]+' "$log" | tail -n 1)"
        summary="fuzz_$harness: ${seconds}s, $runs runs ($((runs / seconds))/s), $(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [^ ]+' <<<"$last")"
        if [ -n "${PYFUZZ_COVERAGE:-}" ]; then
            report="$build/pyfuzz_${harness}_coverage.txt"
            "$python" "$script" -runs=0 -print_coverage=1 "${dirs[@]}" >"$report" 2>&1 || true
            reports+=("$report")
            summary+=", src/module edges $("$python" "$here/module_edges.py" "$report")"
        fi
        echo "$summary"
    else
        echo "fuzz_$harness: FAILED, input saved in $artifacts; log $log"
        grep -E -B 5 -A 40 'ERROR|Uncaught Python exception|AssertionError|==[0-9]+==' "$log" | head -n 80
        status=1
    fi
done
if [ ${#reports[@]} -gt 1 ]; then
    echo "src/module edges, all harnesses: $("$python" "$here/module_edges.py" "${reports[@]}")"
fi
exit $status
