# Run by the build after a GoogleTest program links:
#   cmake -D PROGRAM=<file> -D OUT=<file> [-D FILTER=<gtest filter>] -P gtestList.cmake
# writes the program's list of cases (--gtest_list_tests) to OUT for CTest.
set(args --gtest_list_tests)
if(FILTER)
  list(APPEND args "--gtest_filter=${FILTER}")
endif()
execute_process(COMMAND "${PROGRAM}" ${args}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "listing the cases of ${PROGRAM} failed (${rc}):\n${listing}${errors}")
endif()
file(WRITE "${OUT}" "${listing}")
