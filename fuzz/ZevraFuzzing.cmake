# ZEVRA_FUZZ=ON: every target of the project gets libFuzzer's coverage and the address and
# undefined-behaviour checks, so the fuzz targets see into the code they call.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZEVRA_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
target_compile_options(zevra_settings INTERFACE
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
  -Wno-unknown-warning-option) # -Wshadow=local is g++'s
target_link_options(zevra_settings INTERFACE -fsanitize=address,undefined)
