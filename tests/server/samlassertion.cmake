zevra_add_test(NAME tst_samlassertion LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_samlassertion.cpp
  LIBS zevra_server_core zevra_test_pki)
