# A provider list page through the broker and the real zevra-server, against a plain loopback
# ping-pong and the page's SQLite queries measured in the same run.
find_package(SQLite3 REQUIRED)
zevra_add_benchmark(NAME bench_e2e_newpers SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_e2e_newpers.cpp
  LIBS zevra_broker zevra_signon zevra_server_fixture SQLite::SQLite3 Qt6::Core)
zevra_add_bench_test(bench_e2e_newpers)
