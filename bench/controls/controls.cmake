# The long list and the long-list combo box at scale (offscreen platform).
# Merging a page into lists of growing size: flat time per line.
zevra_add_benchmark(NAME bench_listbox_merge SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_listbox_merge.cpp
  LIBS zevra_controls Qt6::Widgets)
# Three typed letters completed from 1,000,000 persons on the real zevra-server over loopback.
zevra_add_benchmark(NAME bench_combo_typing SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_combo_typing.cpp
  LIBS zevra_app zevra_controls zevra_server_fixture Qt6::Test Qt6::Widgets)
zevra_add_bench_test(bench_listbox_merge)
zevra_add_bench_test(bench_combo_typing)
