# The mark of the focused item in the lists and trees, real widgets under the offscreen platform.
zevra_add_test(NAME tst_itemfocus LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_itemfocus.cpp LIBS zevra_controls)
