# zevra_add_test(NAME <name> LABEL unit|integration|gui|load|package [ATSPI] SOURCES ... LIBS ... [ENV VAR=VALUE ...])
# Builds one Qt Test program and registers it with CTest. Every test gets its own registry
# folder so no test reads or writes the user's or the machine's settings. `load` tests hold a
# server under many or stalled clients for a bounded time; `ctest -LE load` leaves them out. A gui
# test with ATSPI runs on a virtual X display with a session bus of its own
# (tests/fixtures/with-atspi-desktop), where its windows publish their accessible objects as they
# do on a desktop.
function(zevra_add_test)
  cmake_parse_arguments(T "ATSPI" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE zevra_settings Qt6::Test ${T_LIBS})
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    ZEVRA_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared"
    ZEVRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZEVRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(T_ATSPI)
    add_test(NAME ${T_NAME} COMMAND ${CMAKE_SOURCE_DIR}/tests/fixtures/with-atspi-desktop $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  zevra_set_test_environment(${T_NAME} "${T_LABEL}" "${T_ATSPI}" "${T_TIMEOUT}" "${T_ENV}")
  set_property(TARGET ${T_NAME} PROPERTY ZEVRA_TEST_LABEL "${T_LABEL}")
  set_property(TARGET ${T_NAME} PROPERTY ZEVRA_TEST_TIMEOUT "${T_TIMEOUT}")
endfunction()

# zevra_add_test_run(NAME <entry> TEST <program> ENV VAR=VALUE ...)
# Runs a test program made by zevra_add_test once more as a CTest entry of its own, with more
# environment (another screen, another scale); its settings folder is its own too.
function(zevra_add_test_run)
  cmake_parse_arguments(R "" "NAME;TEST" "ENV" ${ARGN})
  get_property(label TARGET ${R_TEST} PROPERTY ZEVRA_TEST_LABEL)
  get_property(timeout TARGET ${R_TEST} PROPERTY ZEVRA_TEST_TIMEOUT)
  add_test(NAME ${R_NAME} COMMAND ${R_TEST})
  zevra_set_test_environment(${R_NAME} "${label}" "" "${timeout}" "${R_ENV}")
endfunction()

# The environment every test entry runs in, and its label and time limit.
function(zevra_set_test_environment name label atspi timeout extra)
  if(NOT timeout)
    set(timeout 120)
  endif()
  # Settings and the tool's activity journal stay in the build folder, never in the home folder.
  set(env "LANG=C.UTF-8" "ZEVRA_REGISTRY_DIR=${CMAKE_CURRENT_BINARY_DIR}/registry/${name}"
    "XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/data/${name}")
  if(atspi)
    list(APPEND env "QT_QPA_PLATFORM=xcb" "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1" "QT_ACCESSIBILITY=1")
  elseif(label STREQUAL "gui")
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  list(APPEND env ${extra})
  set_tests_properties(${name} PROPERTIES LABELS "${label}" TIMEOUT ${timeout} ENVIRONMENT "${env}")
  # A load test measures a server against its unloaded self: the rest of the suite running beside
  # it would be measured too.
  if(label STREQUAL "load")
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# zevra_add_benchmark(NAME <name> SOURCES ... LIBS ...): a Google Benchmark program (not run by CTest).
function(zevra_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE zevra_settings benchmark::benchmark ${B_LIBS})
  target_include_directories(${B_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# zevra_add_bench_test(<program> [ARGS ...]): runs the benchmark program once at its smallest size
# as a test of the label "bench", so that a benchmark that no longer works fails the suite. The
# program picks its smallest sizes from --smallest (passed here) or ZEVRA_BENCH_SMALLEST; Google
# Benchmark programs are given a filter for their smallest arguments and a minimal run time in ARGS.
function(zevra_add_bench_test program)
  cmake_parse_arguments(B "GOOGLE" "TIMEOUT" "ARGS" ${ARGN})
  if(B_GOOGLE)
    set(args --benchmark_min_time=0.0001 ${B_ARGS})
  else()
    set(args --smallest ${B_ARGS})
  endif()
  if(NOT B_TIMEOUT)
    set(B_TIMEOUT 120)
  endif()
  add_test(NAME ${program}_smallest COMMAND ${program} ${args})
  set_tests_properties(${program}_smallest PROPERTIES LABELS bench TIMEOUT ${B_TIMEOUT} ENVIRONMENT
    "LANG=C.UTF-8;QT_QPA_PLATFORM=offscreen;ZEVRA_BENCH_SMALLEST=1;ZEVRA_REGISTRY_DIR=${CMAKE_BINARY_DIR}/bench/registry/${program};XDG_DATA_HOME=${CMAKE_BINARY_DIR}/bench/data/${program}")
endfunction()
