zevra_add_test(NAME tst_registry LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_registry.cpp LIBS zevra_common)
