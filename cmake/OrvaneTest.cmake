# orvane_add_test(<name> SOURCES <files...> [LIBS <targets...>]
#                 [LABELS <labels...>] [TIMEOUT <seconds>] [XVFB] [BUILD_ONLY])
#
# Builds one QtTest executable and registers it with CTest. Every test runs
# through tests/harness/run-isolated: its own network namespace with only
# loopback up, its own device root and TMPDIR, and stand-in shutdown/reboot
# commands that only record their arguments. BUILD_ONLY builds the executable
# without registering it; orvane_add_test_run then registers its runs.
set(ORVANE_RUN_ISOLATED "${CMAKE_CURRENT_LIST_DIR}/../tests/harness/run-isolated")

function(orvane_add_test name)
  cmake_parse_arguments(T "XVFB;BUILD_ONLY" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ORVANE_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  if(T_BUILD_ONLY)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set(runner "${ORVANE_RUN_ISOLATED}")
  if(T_XVFB)
    set(xvfb_flag "--xvfb")
  else()
    set(xvfb_flag "")
  endif()
  add_test(NAME ${name}
           COMMAND ${runner} ${xvfb_flag} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "ORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};ORVANE_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# orvane_add_test_run(<test name> TARGET <test executable> [ARGS <args...>]
#                     [LABELS <labels...>] [TIMEOUT <seconds>])
# One run of a test executable with its own arguments (for example one data
# row of a test that needs a process per row), isolated the same way.
function(orvane_add_test_run name)
  cmake_parse_arguments(T "" "TARGET;TIMEOUT" "ARGS;LABELS" ${ARGN})
  if(NOT ORVANE_BUILD_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_test(NAME ${name} COMMAND ${ORVANE_RUN_ISOLATED} $<TARGET_FILE:${T_TARGET}> ${T_ARGS})
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "ORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};ORVANE_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# orvane_add_script_test(<name> COMMAND <cmd...> [LABELS ...] [TIMEOUT ...])
# A test that is a command line (a shell script driving built programs),
# isolated the same way.
function(orvane_add_script_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "COMMAND;LABELS" ${ARGN})
  if(NOT ORVANE_BUILD_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS integration)
  endif()
  add_test(NAME ${name} COMMAND ${ORVANE_RUN_ISOLATED} ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "ORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};ORVANE_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
