# The server under hostile load: connections that hold unfinished messages, silent sockets that
# keep every place, a flood of short connections. Label "load": each runs for up to a minute.
add_executable(zevra_load_flood ${CMAKE_CURRENT_LIST_DIR}/load_flood.cpp ${CMAKE_CURRENT_LIST_DIR}/WireBytes.h)
target_link_libraries(zevra_load_flood PRIVATE zevra_settings Qt6::Core)
zevra_add_test(NAME tst_serverload LABEL load TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_serverload.cpp ${CMAKE_CURRENT_LIST_DIR}/RawClient.h ${CMAKE_CURRENT_LIST_DIR}/WireBytes.h
  LIBS zevra_server_fixture zevra_cipher)
target_compile_definitions(tst_serverload PRIVATE ZEVRA_LOAD_FLOOD_EXE="$<TARGET_FILE:zevra_load_flood>")
add_dependencies(tst_serverload zevra_load_flood)
