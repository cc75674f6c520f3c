# The start-up of the program with each demo user through the real sign-on windows.
zevra_add_test(NAME tst_startup_demousers LABEL gui TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup_demousers.cpp LIBS zevra_app zevra_server_fixture)
