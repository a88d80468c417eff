# Installs the build into a fresh prefix, then builds programs against it as users do (with
# find_package(codeone 2.25), with pkg-config, and with the compiler's command line as the
# README gives it) and runs them on the samples: a consumer of codeone_io must read the PNG
# sample's symbol as its truth says, and the README's C and C++ examples, taken from the
# README's text, must print what the README shows. The installed codeone-read must find its
# libraries and print what the README shows, also after the prefix is moved; so must
# pkg-config name the moved prefix.
#
# Arguments: BUILD_DIR, SOURCE_DIR, WORK_DIR, LIBDIR (relative to the prefix), CXX_COMPILER,
# CXX_FLAGS (the build's flags and sanitizers, may be empty), C_COMPILER, BINDIR.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")

function(run_checked output)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\nexit ${status}\n${out}\n${err}")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}:\n--- expected\n${expected}--- got\n${actual}")
  endif()
endfunction()

run_checked(ignored "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(file include/codeone/codeone.h include/codeone/codeone.hpp include/codeone/io.hpp
    ${LIBDIR}/libcodeone.so.2 ${LIBDIR}/libcodeone_io.so.2 ${LIBDIR}/cmake/codeone/codeoneConfig.cmake
    ${LIBDIR}/pkgconfig/codeone.pc ${LIBDIR}/pkgconfig/codeone-io.pc ${BINDIR}/codeone-read
    ${LIBDIR}/${PDF_MODULE} share/man/man1/codeone-read.1)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# An example of the README: the code from the fence "```LANGUAGE" followed by an include of
# codeone to the next fence, and the output in the next plain fenced block; the files it is run
# on are the output lines' names.
file(READ "${SOURCE_DIR}/README.md" readme)
function(readme_example language source_var output_var files_var)
  string(FIND "${readme}" "```${language}\n#include <codeone/" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "README.md: no ${language} example")
  endif()
  string(LENGTH "```${language}\n" fence)
  math(EXPR start "${start} + ${fence}")
  string(SUBSTRING "${readme}" ${start} -1 rest)
  string(FIND "${rest}" "\n```" end)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${rest}" 0 ${end} source)
  string(SUBSTRING "${rest}" ${end} -1 rest)
  string(FIND "${rest}" "\n```\n" open)
  if(open EQUAL -1)
    message(FATAL_ERROR "README.md: no output shown after the ${language} example")
  endif()
  math(EXPR open "${open} + 5")
  string(SUBSTRING "${rest}" ${open} -1 rest)
  string(FIND "${rest}" "```" end)
  string(SUBSTRING "${rest}" 0 ${end} output)
  string(REGEX MATCHALL "(^|\n)[^:\n]+" files "${output}")
  list(TRANSFORM files STRIP)
  set(${source_var} "${source}" PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
  set(${files_var} "${files}" PARENT_SCOPE)
endfunction()
readme_example(cpp example_source example_output example_files)
file(WRITE "${WORK_DIR}/example.cpp" "${example_source}")
readme_example(c c_example_source c_example_output c_example_files)
file(WRITE "${WORK_DIR}/example.c" "${c_example_source}")

# Built with find_package(codeone).
run_checked(ignored "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/tests/install" -B "${WORK_DIR}/build"
  "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DREADME_EXAMPLE=${WORK_DIR}/example.cpp")
run_checked(ignored "${CMAKE_COMMAND}" --build "${WORK_DIR}/build")

# The consumer reads the PNG sample's symbol as the truth of the tools' tests has it.
set(sample samples/s013_B_text_png_m4.png)
file(STRINGS "${SOURCE_DIR}/tests/data/io/truth.jsonl" truth REGEX "\"${sample}\"")
string(JSON version GET "${truth}" symbols 0 version)
string(JSON data GET "${truth}" symbols 0 dataHex)
run_checked(read "${WORK_DIR}/build/consumer" ${sample})
expect_equal("consumer of codeone_io" "${read}" "${sample}: png: CodeOne-${version}: ${data}\n")

run_checked(printed "${WORK_DIR}/build/readme_example" ${example_files})
expect_equal("README example built with find_package" "${printed}" "${example_output}")

# Built with the README's command line, the prefix's directories added.
run_checked(ignored "${CXX_COMPILER}" ${flags} -std=c++20 "${WORK_DIR}/example.cpp"
  "-I${prefix}/include" "-L${prefix}/${LIBDIR}" "-Wl,-rpath,${prefix}/${LIBDIR}"
  -lcodeone_io -lcodeone -o "${WORK_DIR}/example")
run_checked(printed "${WORK_DIR}/example" ${example_files})
expect_equal("README example built from the command line" "${printed}" "${example_output}")

# Built with pkg-config: the C example against codeone, the C++ one against codeone-io.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
run_checked(version "${PKG_CONFIG}" --modversion codeone)
expect_equal("pkg-config --modversion codeone" "${version}" "2.25\n")
run_checked(libs "${PKG_CONFIG}" --libs codeone-io)
if(NOT libs MATCHES "-lcodeone_io" OR NOT libs MATCHES "-lcodeone( |\n|$)")
  message(FATAL_ERROR "pkg-config --libs codeone-io: ${libs}")
endif()
run_checked(c_flags "${PKG_CONFIG}" --cflags --libs codeone)
separate_arguments(c_flags UNIX_COMMAND "${c_flags}")
run_checked(ignored "${C_COMPILER}" ${flags} -std=c11 "${WORK_DIR}/example.c" ${c_flags}
  "-Wl,-rpath,${prefix}/${LIBDIR}" -o "${WORK_DIR}/example_c")
run_checked(printed "${WORK_DIR}/example_c" ${c_example_files})
expect_equal("README C example built with pkg-config" "${printed}" "${c_example_output}")
run_checked(cxx_flags "${PKG_CONFIG}" --cflags --libs codeone-io)
separate_arguments(cxx_flags UNIX_COMMAND "${cxx_flags}")
run_checked(ignored "${CXX_COMPILER}" ${flags} -std=c++20 "${WORK_DIR}/example.cpp" ${cxx_flags}
  "-Wl,-rpath,${prefix}/${LIBDIR}" -o "${WORK_DIR}/example_pkgconfig")
run_checked(printed "${WORK_DIR}/example_pkgconfig" ${example_files})
expect_equal("README C++ example built with pkg-config" "${printed}" "${example_output}")

# The installed reader prints what the README shows for its first command, from the prefix
# and from the prefix moved elsewhere (its libraries found relative to it); pkg-config of the
# moved prefix names it.
string(FIND "${readme}" "The first command prints:\n\n```\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md: no output of the first command")
endif()
string(SUBSTRING "${readme}" ${at} -1 rest)
string(FIND "${rest}" "```\n" open)
math(EXPR open "${open} + 4")
string(SUBSTRING "${rest}" ${open} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} reader_output)
file(GLOB samples RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/samples/*")
list(SORT samples)
run_checked(printed "${prefix}/${BINDIR}/codeone-read" ${samples})
expect_equal("installed codeone-read" "${printed}" "${reader_output}")
run_checked(printed "${prefix}/${BINDIR}/codeone-read" --version)
expect_equal("installed codeone-read --version" "${printed}" "codeone-read ${version}")
set(moved "${WORK_DIR}/moved")
file(RENAME "${prefix}" "${moved}")
run_checked(printed "${moved}/${BINDIR}/codeone-read" ${samples})
expect_equal("installed codeone-read, prefix moved" "${printed}" "${reader_output}")
# PDF pages come from the module installed beside libcodeone_io, found in the moved prefix too.
set(pdf tests/data/io/formats/two_pages.pdf)
run_checked(printed "${moved}/${BINDIR}/codeone-read" --quiet ${pdf})
expect_equal("installed codeone-read on a PDF, prefix moved" "${printed}"
  "YL;b\nh\\x1D-\\x1B\\xF1a\\xFFK\\xCA\n")
set(ENV{PKG_CONFIG_PATH} "${moved}/${LIBDIR}/pkgconfig")
run_checked(cflags "${PKG_CONFIG}" --cflags-only-I codeone)
file(REAL_PATH "${moved}/include" moved_include)
string(STRIP "${cflags}" cflags)
string(REGEX REPLACE "^-I" "" cflags "${cflags}")
file(REAL_PATH "${cflags}" cflags_path)
expect_equal("pkg-config --cflags codeone, prefix moved" "${cflags_path}" "${moved_include}")
file(RENAME "${moved}" "${prefix}")

# The Python package, when it is built, imports from the prefix's site directory (run outside
# the build tree, with only that directory added) and reads the sample as the README shows.
if(PYTHON_EXECUTABLE AND PYTHON_DIR)
  if(NOT EXISTS "${prefix}/${PYTHON_DIR}/codeone/__init__.py")
    message(FATAL_ERROR "not installed: ${PYTHON_DIR}/codeone")
  endif()
  set(ENV{PYTHONPATH} "${prefix}/${PYTHON_DIR}")
  run_checked(printed "${PYTHON_EXECUTABLE}" "${SOURCE_DIR}/tests/install/check_python.py"
    "${prefix}" "${SOURCE_DIR}/samples/s001_A_text_bmp1_m4.bmp")
  expect_equal("Python package from the prefix" "${printed}" "A YL;b\n")
endif()
