# One INTERFACE target carries the compile settings every target of the project links.
add_library(zevra_settings INTERFACE)
target_compile_features(zevra_settings INTERFACE cxx_std_20)
target_compile_definitions(zevra_settings INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER
  QT_NO_KEYWORDS)
target_compile_options(zevra_settings INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor)
if(ZEVRA_WERROR)
  target_compile_options(zevra_settings INTERFACE -Werror)
endif()
# ZEVRA_SANITIZE=ON: AddressSanitizer and UndefinedBehaviorSanitizer; =thread: ThreadSanitizer.
if(ZEVRA_SANITIZE STREQUAL "thread")
  target_compile_options(zevra_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(zevra_settings INTERFACE -fsanitize=thread)
elseif(ZEVRA_SANITIZE)
  target_compile_options(zevra_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(zevra_settings INTERFACE -fsanitize=address,undefined)
endif()
# The version the programs report and the packages carry, from project(VERSION); only
# src/platform/ProgramInfo.cpp reads it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/ZevraVersion.h.in ${CMAKE_BINARY_DIR}/generated/ZevraVersion.h @ONLY)
