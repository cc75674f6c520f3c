# The piece-aware tree view as a real widget under the offscreen platform: text and data line,
# ids, expanded state, captions, scrolling, the drag veto and drag and drop between two trees.
zevra_add_test(NAME tst_qxtreeview LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qxtreeview.cpp LIBS zevra_controls)
