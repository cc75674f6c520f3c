# The date box, the date/time dialog, its calendar and lists, and the date range.
zevra_add_test(NAME tst_qxdatefunctions LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qxdatefunctions.cpp ${CMAKE_CURRENT_LIST_DIR}/QXDateTestServer.h
  LIBS zevra_controls)

zevra_add_test(NAME tst_qxdatecalendar LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qxdatecalendar.cpp
  LIBS zevra_controls)

zevra_add_test(NAME tst_qxdatedialog LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qxdatedialog.cpp ${CMAKE_CURRENT_LIST_DIR}/QXDateDialogDriver.h
    ${CMAKE_CURRENT_LIST_DIR}/QXDateTestServer.h
  LIBS zevra_controls)

zevra_add_test(NAME tst_qxdatebox LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qxdatebox.cpp ${CMAKE_CURRENT_LIST_DIR}/QXDateDialogDriver.h
    ${CMAKE_CURRENT_LIST_DIR}/QXDateTestServer.h
  LIBS zevra_controls)

# The conversion against the real zevra-server through the call layer.
zevra_add_test(NAME tst_qxdateserver LABEL integration TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qxdateserver.cpp ${CMAKE_CURRENT_LIST_DIR}/QXDateDialogDriver.h
  LIBS zevra_controls zevra_net zevra_signon zevra_server_fixture
  ENV QT_QPA_PLATFORM=offscreen)
