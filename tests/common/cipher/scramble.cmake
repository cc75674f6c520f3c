zevra_add_test(NAME tst_scramble LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scramble.cpp LIBS zevra_cipher)
