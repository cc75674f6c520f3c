zevra_add_benchmark(NAME bench_transport SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_transport.cpp
  LIBS zevra_broker zevra_transport zevra_common Qt6::Core)
zevra_add_bench_test(bench_transport)
