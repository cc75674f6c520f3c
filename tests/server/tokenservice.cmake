# The token service in the test's process over real TLS: deadlines, connection caps, names.
zevra_add_test(NAME tst_tokenservice LABEL integration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tokenservice.cpp
  LIBS zevra_server_core zevra_test_pki zevra_sts_clients)
