# The long list combo box under the offscreen platform, over the list box and an in-memory file
# of 5,000 names.
zevra_add_test(NAME tst_qxcombobox LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qxcombobox.cpp ${CMAKE_CURRENT_LIST_DIR}/NameServer.h
  LIBS zevra_controls)
