zevra_add_test(NAME tst_replywriter LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_replywriter.cpp LIBS zevra_server_core)
