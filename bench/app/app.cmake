# The main window and its order engine at scale against the real zevra-server: a plain timed
# program (not Google Benchmark), built into build/bench and not run by CTest.
find_package(SQLite3 REQUIRED)
add_executable(bench_mainwindow ${CMAKE_CURRENT_LIST_DIR}/bench_mainwindow.cpp)
target_link_libraries(bench_mainwindow PRIVATE zevra_settings zevra_app zevra_server_fixture SQLite::SQLite3
  Qt6::Widgets)
set_target_properties(bench_mainwindow PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# The baselines are the command-line client's calls, run as child processes so that the
# benchmark's own process holds only the tool.
target_compile_definitions(bench_mainwindow PRIVATE ZEVRA_RPC_EXE="$<TARGET_FILE:zevra-rpc>")
add_dependencies(bench_mainwindow zevra-rpc)

# Apply of 200,000 orders with the window alive against Apply without, in the same run; the
# test suite runs it once at its smallest size.
add_executable(bench_apply_alive ${CMAKE_CURRENT_LIST_DIR}/bench_apply_alive.cpp)
target_link_libraries(bench_apply_alive PRIVATE zevra_settings zevra_app zevra_server_fixture SQLite::SQLite3
  Qt6::Widgets)
target_include_directories(bench_apply_alive PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set_target_properties(bench_apply_alive PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_test(NAME bench_apply_alive_smallest COMMAND bench_apply_alive 200 1)
set_tests_properties(bench_apply_alive_smallest PROPERTIES LABELS integration TIMEOUT 180
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
