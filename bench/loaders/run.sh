#!/usr/bin/env bash
# The loaders' benchmark: codeone-read --jobs 1 over 40 A4 pages of one form against the floor,
# one process that decodes the same files with their own libraries and reads each page with
# the library (codeone-decode-floor), for PNG, TIFF G4, JPEG and BMP pages, typed and plain.
# Both must print the same lines; then they are timed in turn (time_pairs.py).
#
#   bench/loaders/run.sh [BUILD_DIR] [RUNS]     (default build, 21 runs; pin with taskset)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
runs="${2:-21}"
reader="$build/tools/codeone-read"
floor="$build/bench/loaders/codeone-decode-floor"
pages="$build/bench/loaders/pages"
[ -d "$pages/typed" ] || "$build/bench/loaders/codeone-bench-pages" "$pages"
for set in typed plain; do
    for form in png tif jpg bmp; do
        files=("$pages/$set/$form"/*."$form")
        if ! cmp -s <("$reader" --jobs 1 "${files[@]}") <("$floor" "${files[@]}"); then
            echo "run.sh: $set $form: codeone-read and the floor do not read the same" >&2
            exit 1
        fi
        echo "== $set $form: A = codeone-read --jobs 1, B = the floor, 40 pages"
        "$here/time_pairs.py" --runs "$runs" --a "$reader --jobs 1 ${files[*]}" \
            --b "$floor ${files[*]}"
    done
done
