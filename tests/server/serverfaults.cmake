zevra_add_test(NAME tst_serverfaults LABEL integration TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_serverfaults.cpp ${CMAKE_CURRENT_LIST_DIR}/RawClient.h ${CMAKE_CURRENT_LIST_DIR}/WireBytes.h
  LIBS zevra_server_fixture)
