# The user guide inside the program, opened by F1 and the help buttons of the real windows.
zevra_add_test(NAME tst_userguide LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_userguide.cpp LIBS zevra_app)
