zevra_add_test(NAME tst_pieces LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pieces.cpp LIBS zevra_common)
