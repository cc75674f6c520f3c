zevra_add_test(NAME tst_settingsstore LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settingsstore.cpp LIBS zevra_platform)
