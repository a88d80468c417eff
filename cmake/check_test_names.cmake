# Checks that every parameterised test prints its parameter readably: a parameter type without
# a PrintTo is shown as a dump of its bytes ("8-byte object <00-00 ...>"), which then stands in
# the test's name in ctest. Run with -DTESTS=<test executables>; fails with every such test.
set(broken "")
foreach(executable ${TESTS})
  execute_process(COMMAND ${executable} --gtest_list_tests OUTPUT_VARIABLE listing
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${executable} --gtest_list_tests failed: ${result}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line ${lines})
    if(line MATCHES "-byte object <")
      list(APPEND broken "${line}")
    endif()
  endforeach()
endforeach()
if(broken)
  list(JOIN broken "\n" text)
  message(FATAL_ERROR "parameters printed as bytes (give their type a PrintTo):\n${text}")
endif()
