# zevra-rpc receiving and printing a 1,000,000-line "QXQ3 EN" reply from the real zevra-server:
# its peak memory and time beside a plain socket client reading the same bytes in the same run.
# A plain timed program (not Google Benchmark), built into build/bench and not run by CTest.
find_package(SQLite3 REQUIRED)
add_executable(bench_rpc_stream ${CMAKE_CURRENT_LIST_DIR}/bench_rpc_stream.cpp)
target_link_libraries(bench_rpc_stream PRIVATE zevra_transport zevra_params zevra_cipher zevra_server_fixture
  SQLite::SQLite3 Qt6::Core)
target_include_directories(bench_rpc_stream PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
set_target_properties(bench_rpc_stream PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_compile_definitions(bench_rpc_stream PRIVATE ZEVRA_RPC_EXE="$<TARGET_FILE:zevra-rpc>")
add_dependencies(bench_rpc_stream zevra-rpc)
zevra_add_bench_test(bench_rpc_stream)
