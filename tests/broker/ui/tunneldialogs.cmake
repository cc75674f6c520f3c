zevra_add_test(NAME tst_tunneldialogs LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tunneldialogs.cpp LIBS zevra_app)
