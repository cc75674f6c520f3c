zevra_add_test(NAME tst_tfrmerrmsg LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tfrmerrmsg.cpp LIBS zevra_broker_ui)
