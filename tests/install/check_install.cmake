# Installs the build into a fresh prefix, then builds programs against it as users do (with
# find_package(codeone), and with the compiler's command line as the README gives it) and runs
# them on the samples: a consumer of codeone_io must read the PNG sample's symbol as its truth
# says, and the README's C++ example must print what the README shows.
#
# Arguments: BUILD_DIR, SOURCE_DIR, WORK_DIR, LIBDIR (relative to the prefix), CXX_COMPILER,
# CXX_FLAGS (the build's flags and sanitizers, may be empty).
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
    ${LIBDIR}/pkgconfig/codeone.pc ${LIBDIR}/pkgconfig/codeone-io.pc)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The README's C++ example and the output it shows after it.
file(READ "${SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "```cpp\n#include <codeone/" start)
if(start EQUAL -1)
  message(FATAL_ERROR "README.md: no C++ example")
endif()
# The code runs from its fence to the next fence; the output is the next plain fenced block.
math(EXPR start "${start} + 7")
string(SUBSTRING "${readme}" ${start} -1 rest)
string(FIND "${rest}" "\n```" end)
math(EXPR end "${end} + 1")
string(SUBSTRING "${rest}" 0 ${end} example_source)
string(SUBSTRING "${rest}" ${end} -1 rest)
string(FIND "${rest}" "\n```\n" open)
if(open EQUAL -1)
  message(FATAL_ERROR "README.md: no output shown after the C++ example")
endif()
math(EXPR open "${open} + 5")
string(SUBSTRING "${rest}" ${open} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} example_output)
file(WRITE "${WORK_DIR}/example.cpp" "${example_source}")
string(REGEX MATCHALL "(^|\n)[^:\n]+" example_files "${example_output}")
list(TRANSFORM example_files STRIP)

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

# pkg-config names both libraries for codeone-io.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
  run_checked(libs "${PKG_CONFIG}" --libs codeone-io)
  if(NOT libs MATCHES "-lcodeone_io" OR NOT libs MATCHES "-lcodeone( |\n|$)")
    message(FATAL_ERROR "pkg-config --libs codeone-io: ${libs}")
  endif()
endif()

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
