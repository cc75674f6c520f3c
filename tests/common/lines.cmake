zevra_add_test(NAME tst_lines LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_lines.cpp LIBS zevra_common)
