zevra_add_test(NAME tst_params LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_params.cpp LIBS zevra_params)
