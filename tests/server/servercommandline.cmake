zevra_add_test(NAME tst_servercommandline LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_servercommandline.cpp LIBS zevra_server_core)
