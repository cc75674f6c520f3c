zevra_add_test(NAME tst_db_datasets LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_db_datasets.cpp ${CMAKE_CURRENT_LIST_DIR}/tst_db_client.h
  LIBS zevra_server_core)
