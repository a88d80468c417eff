#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs each for SECONDS on a copy of its
# seed corpus. Fails on any crash, sanitizer report, leak or timeout; the input that caused it
# is left in build-fuzz/fuzz-artifacts/<target>/.
#
# usage: fuzz/run_bounded.sh SECONDS   (FUZZ_SEED=N for other mutations than the fixed ones)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 SECONDS" >&2
    exit 2
fi
seconds=$1
build=build-fuzz
jobs="${FUZZ_BUILD_JOBS:-2}"

cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCODEONE_BUILD_FUZZ=ON -DCODEONE_WERROR=ON \
    -DCODEONE_BUILD_TESTS=OFF -DCODEONE_BUILD_TOOLS=OFF -DCODEONE_BUILD_BENCH=OFF
targets=(dib_read raw_read symbol_read codewords loaders grid)
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}"

failed=()
for target in "${targets[@]}"; do
    work="$build/fuzz-work/$target"
    artifacts="$build/fuzz-artifacts/$target"
    rm -rf "$work"
    mkdir -p "$work" "$artifacts"
    cp fuzz/corpus/"$target"/* "$work"/
    echo "=== $target: $seconds s ==="
    # An input counts as a hang after 30 s: instrumented for coverage and both sanitizers, a
    # read runs 15 to 20 times slower than built plainly, and a 2048 x 2048 image read with
    # every pass may take up to a second plainly. The mutations follow a fixed seed
    # (FUZZ_SEED), so that a run repeats what an earlier one did on the same build and a
    # finding is not left to chance; longer runs with other seeds belong outside the CI.
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/fuzz/fuzz_$target" "$work" -max_total_time="$seconds" -timeout=30 \
        -seed="${FUZZ_SEED:-20261224}" \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        2> "$build/fuzz-artifacts/$target.log"; then
        failed+=("$target")
        tail -n 60 "$build/fuzz-artifacts/$target.log"
    fi
    grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz-artifacts/$target.log" || true
done

if ((${#failed[@]})); then
    echo "fuzzing found faults in: ${failed[*]} (inputs in $build/fuzz-artifacts/)" >&2
    exit 1
fi
echo "fuzzing: no findings"
