zevra_add_benchmark(NAME bench_buildpar SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_buildpar.cpp
  LIBS zevra_transport zevra_params)
zevra_add_benchmark(NAME bench_tmult SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_tmult.cpp LIBS zevra_params)
zevra_add_bench_test(bench_buildpar GOOGLE ARGS "--benchmark_filter=/10000(/|$)")
zevra_add_bench_test(bench_tmult GOOGLE ARGS "--benchmark_filter=/10000(/|$)")
