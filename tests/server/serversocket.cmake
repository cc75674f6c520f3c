zevra_add_test(NAME tst_serversocket LABEL integration TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_serversocket.cpp ${CMAKE_CURRENT_LIST_DIR}/RawClient.h ${CMAKE_CURRENT_LIST_DIR}/WireBytes.h
  LIBS zevra_server_fixture zevra_cipher SQLite::SQLite3)
