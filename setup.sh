#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages this project needs that the machine lacks.
#
#   ./setup.sh [build|test|ci]
#
#   build  (default) the compiler, CMake and the libraries of the library, codeone_io, the
#          command-line reader and the Python module
#   test   build, and what the tests need: GoogleTest, pytest, Dask, and the two public
#          encoders (zint; BWIPP run by ghostscript) that make test symbols when the tests run
#   ci     test, and what .ci/run adds: clang with its sanitizer runtime (fuzzers, clang
#          build), clang-format (the formatting check), 32-bit libraries, Google Benchmark and
#          zxing-cpp for the benchmarks
#
# Nothing is installed when every package is there. As another user than root it installs
# through sudo. On a machine without apt-get it names what is missing and leaves it to you;
# CMake then builds what it can and says what it left out.
set -euo pipefail

profile="${1:-build}"

build=(cmake g++ make pkgconf libpng-dev libtiff-dev libjpeg62-turbo-dev libgif-dev libwebp-dev
       libpoppler-cpp-dev nlohmann-json3-dev libcli11-dev python3-dev pybind11-dev python3-numpy
       python3-pil)
test=(libgtest-dev libgmock-dev python3-pytest python3-distributed zint ghostscript
      libpostscriptbarcode)
ci=(clang clang-format libclang-rt-14-dev g++-multilib libbenchmark-dev libzxing-dev)

case "$profile" in
    build) packages=("${build[@]}") ;;
    test) packages=("${build[@]}" "${test[@]}") ;;
    ci) packages=("${build[@]}" "${test[@]}" "${ci[@]}") ;;
    *)
        echo "usage: $0 [build|test|ci]" >&2
        exit 2
        ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "setup.sh: not a Debian machine; install the equivalents of: ${packages[*]}" >&2
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

echo "setup.sh: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
