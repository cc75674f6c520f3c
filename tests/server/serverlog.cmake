zevra_add_test(NAME tst_serverlog LABEL integration TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_serverlog.cpp ${CMAKE_CURRENT_LIST_DIR}/RawClient.h ${CMAKE_CURRENT_LIST_DIR}/WireBytes.h
  LIBS zevra_server_core zevra_server_fixture zevra_cipher)
