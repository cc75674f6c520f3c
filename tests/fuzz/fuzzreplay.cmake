# Every saved fuzz input (fuzz/corpus/TARGET/*) replayed through its target's entry function,
# built here with the normal compiler: each target's entry is renamed FuzzReplay_TARGET.
set(fuzz_replay_targets pieces vtdatetime unscramble datetext xferline wirereader reply)
set(fuzz_replay_sources ${CMAKE_CURRENT_LIST_DIR}/tst_fuzzreplay.cpp)
foreach(t ${fuzz_replay_targets})
  set(source ${CMAKE_SOURCE_DIR}/fuzz/fuzz_${t}.cpp)
  list(APPEND fuzz_replay_sources ${source})
  set_source_files_properties(${source} PROPERTIES
    COMPILE_DEFINITIONS "LLVMFuzzerTestOneInput=FuzzReplay_${t};ZEVRA_FUZZ_REPLAY")
endforeach()
zevra_add_test(NAME tst_fuzzreplay LABEL unit SOURCES ${fuzz_replay_sources}
  LIBS zevra_common zevra_cipher zevra_transport zevra_server_core)
target_include_directories(tst_fuzzreplay PRIVATE ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/server)
