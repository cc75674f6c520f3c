# The memo of long logs, a real widget under the offscreen platform.
zevra_add_test(NAME tst_qxlinememo LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qxlinememo.cpp LIBS zevra_controls)
