zevra_add_benchmark(NAME bench_pieces SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_pieces.cpp LIBS zevra_common)
zevra_add_bench_test(bench_pieces GOOGLE ARGS --benchmark_filter=/10000$)
