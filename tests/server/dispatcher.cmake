zevra_add_test(NAME tst_dispatcher LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dispatcher.cpp LIBS zevra_server_core)
