zevra_add_test(NAME tst_wirereader LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wirereader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WireBytes.h LIBS zevra_server_core)
