# The main window and its order engine at scale against the real zevra-server: a plain timed
# program (not Google Benchmark), built into build/bench and not run by CTest.
find_package(SQLite3 REQUIRED)
add_executable(bench_mainwindow ${CMAKE_CURRENT_LIST_DIR}/bench_mainwindow.cpp)
target_link_libraries(bench_mainwindow PRIVATE zevra_settings zevra_app zevra_server_fixture SQLite::SQLite3
  Qt6::Widgets)
target_include_directories(bench_mainwindow PRIVATE ${CMAKE_SOURCE_DIR}/bench)
set_target_properties(bench_mainwindow PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# The baselines are the command-line client's calls, run as child processes so that the
# benchmark's own process holds only the tool.
target_compile_definitions(bench_mainwindow PRIVATE ZEVRA_RPC_EXE="$<TARGET_FILE:zevra-rpc>")
add_dependencies(bench_mainwindow zevra-rpc)
# Placing, undoing and building the requests at 2,000, 20,000 and 200,000 patients, on the window
# without a server (offscreen).
add_executable(bench_placement ${CMAKE_CURRENT_LIST_DIR}/bench_placement.cpp)
target_link_libraries(bench_placement PRIVATE zevra_settings zevra_app zevra_platform Qt6::Widgets)
target_include_directories(bench_placement PRIVATE ${CMAKE_SOURCE_DIR}/bench)
set_target_properties(bench_placement PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# Start-up to the sign-on window against a trivial Qt dialog: both real programs, ended by a probe
# plugin the moment their window is drawn.
add_library(zevra_startup_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/startup/StartupProbePlugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup/probe.json)
target_link_libraries(zevra_startup_probe PRIVATE zevra_settings Qt6::Widgets)
set_target_properties(zevra_startup_probe PROPERTIES PREFIX "" OUTPUT_NAME zevra-startup-probe
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/plugins/generic)
add_executable(bench_trivial_dialog ${CMAKE_CURRENT_LIST_DIR}/startup/trivial_dialog.cpp)
target_link_libraries(bench_trivial_dialog PRIVATE zevra_settings Qt6::Widgets)
set_target_properties(bench_trivial_dialog PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# Linked as the tool is (its symbols bound at start, for read-only relocations), so that the
# baseline pays the same binding.
get_target_property(tool_link_options reassign-orders LINK_OPTIONS)
if(tool_link_options)
  target_link_options(bench_trivial_dialog PRIVATE ${tool_link_options})
endif()
add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/startup/bench_startup.cpp)
target_link_libraries(bench_startup PRIVATE zevra_settings zevra_server_fixture Qt6::Core)
target_include_directories(bench_startup PRIVATE ${CMAKE_SOURCE_DIR}/bench ${CMAKE_SOURCE_DIR}/tests)
set_target_properties(bench_startup PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_compile_definitions(bench_startup PRIVATE ZEVRA_TOOL_EXE="$<TARGET_FILE:reassign-orders>"
  ZEVRA_TRIVIAL_DIALOG_EXE="$<TARGET_FILE:bench_trivial_dialog>"
  ZEVRA_PROBE_PLUGIN_DIR="${CMAKE_BINARY_DIR}/bench/plugins")
add_dependencies(bench_startup reassign-orders bench_trivial_dialog zevra_startup_probe)
zevra_add_bench_test(bench_placement)
zevra_add_bench_test(bench_startup)
zevra_add_bench_test(bench_mainwindow)

# Apply of 200,000 orders with the window alive against Apply without, in the same run; the
# test suite runs it once at its smallest size.
add_executable(bench_apply_alive ${CMAKE_CURRENT_LIST_DIR}/bench_apply_alive.cpp)
target_link_libraries(bench_apply_alive PRIVATE zevra_settings zevra_app zevra_server_fixture SQLite::SQLite3
  Qt6::Widgets)
target_include_directories(bench_apply_alive PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set_target_properties(bench_apply_alive PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zevra_add_bench_test(bench_apply_alive)
