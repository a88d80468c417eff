#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages this project needs that the machine lacks.
#
#   ./setup.sh [build|test|web|ci]
#
#   build  (default) the compiler, CMake and the libraries of the library, codeone_io, the
#          command-line reader and the Python module
#   test   build, and what the tests need: GoogleTest, pytest, Dask, and the two public
#          encoders (zint; BWIPP run by ghostscript) that make test symbols when the tests run
#   web    what the WebAssembly package (web/) needs to be built and tested: Emscripten, CMake,
#          node and npm, Chromium for the browser tests and zint for their symbols; then
#          `npm ci` in web/ (playwright-core and TypeScript, as web/package-lock.json pins them)
#   ci     test and web, and what .ci/run adds: clang with its sanitizer runtime (fuzzers, clang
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
web=(cmake make emscripten chromium zint)
ci=(clang clang-format libclang-rt-14-dev g++-multilib libbenchmark-dev libzxing-dev)

case "$profile" in
    build) packages=("${build[@]}") ;;
    test) packages=("${build[@]}" "${test[@]}") ;;
    web) packages=("${web[@]}") ;;
    ci) packages=("${build[@]}" "${test[@]}" "${web[@]}" "${ci[@]}") ;;
    *)
        echo "usage: $0 [build|test|web|ci]" >&2
        exit 2
        ;;
esac

# node and npm come from Debian's nodejs and npm only where the machine has no node of its own:
# a node installed otherwise (NodeSource's nodejs carries npm and conflicts with Debian's npm)
# is kept as it is.
web_profile=0
if [ "$profile" = web ] || [ "$profile" = ci ]; then
    web_profile=1
    command -v node >/dev/null 2>&1 || packages+=(nodejs)
    command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

# npm ci in web/, once the packages are there (web and ci).
web_npm() {
    ((web_profile)) || return 0
    echo "setup.sh: npm ci in web/"
    (cd "$(dirname "$0")/web" && npm ci --no-audit --no-fund)
}

if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "setup.sh: not a Debian machine; install the equivalents of: ${packages[*]}" >&2
    if command -v npm >/dev/null 2>&1; then web_npm; fi
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "setup.sh: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
web_npm
