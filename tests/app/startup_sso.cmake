# The start-up of the program with a single sign-on token over real TLS.
zevra_add_test(NAME tst_startup_sso LABEL gui TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup_sso.cpp ${CMAKE_CURRENT_LIST_DIR}/FaultedSignOn.h LIBS zevra_app zevra_server_fixture zevra_test_pki)
