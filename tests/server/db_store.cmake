zevra_add_test(NAME tst_db_store LABEL unit TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_db_store.cpp ${CMAKE_CURRENT_LIST_DIR}/tst_db_client.h
  LIBS zevra_server_core)
