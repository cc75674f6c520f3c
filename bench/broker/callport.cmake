zevra_add_benchmark(NAME bench_callport SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_callport.cpp LIBS zevra_broker Qt6::Core)
zevra_add_bench_test(bench_callport)
