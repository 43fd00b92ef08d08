# Socket addresses and the logger. Every logger scenario runs in a forked child,
# since the process-wide logger state is built once per process.
kelm_add_gtest(test_common_logger LABELS common
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/zkSocketTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zkLoggerTest.cpp
  LIBS zkcommon)

kelm_add_gtest(test_common_logger_threads LABELS common threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zkLoggerThreadTest.cpp
  LIBS zkcommon)
