# orvane_add_test(<name> SOURCES <files...> [LIBS <targets...>]
#                 [LABELS <labels...>] [TIMEOUT <seconds>] [XVFB] [BUILD_ONLY])
#
# Builds one QtTest executable and registers it with CTest. Every test runs
# through tests/harness/run-isolated: its own network namespace with only
# loopback up, its own device root and TMPDIR, and stand-in shutdown/reboot
# commands that only record their arguments. BUILD_ONLY builds the executable
# without registering it; orvane_add_test_run then registers its runs.
set(ORVANE_RUN_ISOLATED "${CMAKE_CURRENT_LIST_DIR}/../tests/harness/run-isolated")

# Registers one isolated CTest entry: the harness runs `command`; labels and
# time-out default to `default_label` and 120 s.
function(_orvane_register_test name default_label labels timeout)
  if(NOT timeout)
    set(timeout 120)
  endif()
  if(NOT labels)
    set(labels ${default_label})
  endif()
  add_test(NAME ${name} COMMAND ${ORVANE_RUN_ISOLATED} ${ARGN})
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}"
    TIMEOUT ${timeout}
    ENVIRONMENT "ORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};ORVANE_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

function(orvane_add_test name)
  cmake_parse_arguments(T "XVFB;BUILD_ONLY" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ORVANE_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test orvane_testsupport ${T_LIBS})
  if(T_BUILD_ONLY)
    return()
  endif()
  set(xvfb_flag "")
  if(T_XVFB)
    set(xvfb_flag "--xvfb")
  endif()
  _orvane_register_test(${name} unit "${T_LABELS}" "${T_TIMEOUT}"
                        ${xvfb_flag} $<TARGET_FILE:${name}>)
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
  _orvane_register_test(${name} unit "${T_LABELS}" "${T_TIMEOUT}"
                        $<TARGET_FILE:${T_TARGET}> ${T_ARGS})
endfunction()

# orvane_add_script_test(<name> COMMAND <cmd...> [LABELS ...] [TIMEOUT ...])
# A test that is a command line (a shell script driving built programs),
# isolated the same way.
function(orvane_add_script_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "COMMAND;LABELS" ${ARGN})
  if(NOT ORVANE_BUILD_TESTS)
    return()
  endif()
  _orvane_register_test(${name} integration "${T_LABELS}" "${T_TIMEOUT}" ${T_COMMAND})
endfunction()

# orvane_tsan_gate(<test names...>)
# Puts tests of this directory under the ThreadSanitizer gate: label "tsan",
# and in a -DORVANE_TSAN=ON build they run with no suppression, so any report
# fails them. Only tests whose shared state is guarded by the library's own
# std primitives belong here; tests/harness/README.md says why.
function(orvane_tsan_gate)
  if(NOT ORVANE_BUILD_TESTS)
    return()
  endif()
  foreach(name ${ARGN})
    set_property(TEST ${name} APPEND PROPERTY LABELS tsan)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ORVANE_TSAN_GATE=1)
  endforeach()
endfunction()

# orvane_add_qml_test(<name> QML_DIR <dir> [FACADE <application>]
#                     [LIBS <targets...>] [LABELS <labels...>] [TIMEOUT <seconds>])
#
# A Qt Quick Test program running the tst_*.qml files of QML_DIR, registered
# twice: "<name>_1024" on a 1024x768 screen and "<name>_1920" on a 1920x1080
# screen, each under its own Xvfb with Mesa's software OpenGL and the threaded
# render loop. The set-up (tests/support/qmltestsetup.h) registers the ZK
# types, adds the fonts and gives QML `tags` (a plain tag store from the
# fixture tables) and `screenshots`; with FACADE, `tags`, `orvaneLink` and
# `mcu` come from a real facade run inside that fixture application against
# the simulators. A QML warning fails the run. Screenshots go to
# "<build>/Testing/screenshots/<name>/<picture>-<screen width>.png".
set(ORVANE_QML_TEST_MAIN "${CMAKE_CURRENT_LIST_DIR}/../tests/support/qmltestmain.cpp")
set(ORVANE_QML_TEST_SCREENS 1024x768 1920x1080)

function(orvane_add_qml_test name)
  cmake_parse_arguments(T "" "QML_DIR;FACADE;TIMEOUT" "LIBS;LABELS" ${ARGN})
  if(NOT ORVANE_BUILD_TESTS)
    return()
  endif()
  get_filename_component(qml_dir "${T_QML_DIR}" ABSOLUTE)
  add_executable(${name} ${ORVANE_QML_TEST_MAIN})
  target_compile_definitions(${name} PRIVATE
    ORVANE_QML_TEST_NAME="${name}" ORVANE_QML_TEST_DIR="${qml_dir}")
  target_link_libraries(${name} PRIVATE orvane_qmltestsupport ${T_LIBS})
  if(T_FACADE)
    target_compile_definitions(${name} PRIVATE ORVANE_QML_TEST_FACADE="${T_FACADE}")
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/liborvanelink/tests)
    target_link_libraries(${name} PRIVATE orvane_mcusim orvane_gpiosim orvane_i2csim nmsim)
  endif()
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels integration qml)
  endif()
  foreach(screen ${ORVANE_QML_TEST_SCREENS})
    string(REGEX MATCH "^[0-9]+" width "${screen}")
    _orvane_register_test(${name}_${width} integration "${labels}" "${T_TIMEOUT}"
                          --xvfb --screen ${screen} $<TARGET_FILE:${name}>)
  endforeach()
endfunction()
