zevra_add_test(NAME tst_userinterface LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_userinterface.cpp LIBS zevra_platform)
