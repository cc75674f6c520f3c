zevra_add_test(NAME tst_wirefuzz LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wirefuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WireBytes.h LIBS zevra_server_core)
