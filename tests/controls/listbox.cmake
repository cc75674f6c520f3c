# The long list box: its window-free rules, its string list, and the real control under the
# offscreen platform (a long list fed by an in-memory server of 5,000 names).
zevra_add_test(NAME tst_qxlistlogic LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qxlistlogic.cpp LIBS zevra_controls)
zevra_add_test(NAME tst_qxlonglistwindow LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qxlonglistwindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NameServer.h LIBS zevra_controls)
foreach(t qxstrings qxlistbox qxlonglist)
  zevra_add_test(NAME tst_${t} LABEL gui
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${t}.cpp ${CMAKE_CURRENT_LIST_DIR}/NameServer.h
    LIBS zevra_controls)
endforeach()
