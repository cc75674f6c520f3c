zevra_add_benchmark(NAME bench_db_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_db_server.cpp LIBS zevra_server_core)
# Its smallest store holds 2,000 orders; the provider page is 44 rows at any size.
zevra_add_bench_test(bench_db_server GOOGLE ARGS "--benchmark_filter=/(2000|44)(/|$)")

# The bare SQLite program bench_server_memory compares the server with.
add_executable(bench_sqlite_reply ${CMAKE_CURRENT_LIST_DIR}/sqlite_reply.cpp)
target_link_libraries(bench_sqlite_reply PRIVATE zevra_settings SQLite::SQLite3 Qt6::Core)
target_include_directories(bench_sqlite_reply PRIVATE ${CMAKE_SOURCE_DIR}/bench)
set_target_properties(bench_sqlite_reply PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# Benchmarks that run the built zevra-server as a child process.
function(zevra_add_server_benchmark name)
  zevra_add_benchmark(NAME ${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp ${CMAKE_CURRENT_LIST_DIR}/ServerBench.h
    LIBS zevra_cipher SQLite::SQLite3 Qt6::Core ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE ZEVRA_SERVER_EXE="$<TARGET_FILE:zevra-server>"
    BENCH_SQLITE_REPLY_EXE="$<TARGET_FILE:bench_sqlite_reply>")
  add_dependencies(${name} zevra-server bench_sqlite_reply)
endfunction()
zevra_add_server_benchmark(bench_server_memory)
zevra_add_bench_test(bench_server_memory)
zevra_add_benchmark(NAME bench_order_index SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_order_index.cpp LIBS zevra_server_core)

# The plain ping-pong server bench_server_keepalive compares the server with.
add_executable(bench_pingpong_peer ${CMAKE_CURRENT_LIST_DIR}/pingpong_peer.cpp)
target_link_libraries(bench_pingpong_peer PRIVATE zevra_settings Threads::Threads Qt6::Core)
target_include_directories(bench_pingpong_peer PRIVATE ${CMAKE_SOURCE_DIR}/bench)
set_target_properties(bench_pingpong_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zevra_add_server_benchmark(bench_server_keepalive)
target_compile_definitions(bench_server_keepalive PRIVATE BENCH_PINGPONG_PEER_EXE="$<TARGET_FILE:bench_pingpong_peer>")
add_dependencies(bench_server_keepalive bench_pingpong_peer)

# The single sign-on under attack (needs the openssl program for its certificates); its smallest
# size runs in the test suite.
zevra_add_server_benchmark(bench_sts_attack zevra_test_pki zevra_sts_clients)
add_test(NAME bench_sts_attack_smallest COMMAND bench_sts_attack --levels 8 --runs 1)
set_tests_properties(bench_sts_attack_smallest PROPERTIES LABELS load TIMEOUT 120)
zevra_add_bench_test(bench_order_index)
zevra_add_bench_test(bench_server_keepalive)
