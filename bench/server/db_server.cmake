zevra_add_benchmark(NAME bench_db_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_db_server.cpp LIBS zevra_server_core)
