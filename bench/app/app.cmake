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
