zevra_add_test(NAME tst_encoding LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_encoding.cpp LIBS zevra_transport zevra_params)
