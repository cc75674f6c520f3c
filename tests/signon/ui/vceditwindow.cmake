# The verify code change window, driven from inside its modal loop over a scripted server and
# over the real zevra-server.
zevra_add_test(NAME tst_frmVCEdit LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frmVCEdit.cpp
  ${CMAKE_SOURCE_DIR}/tests/signon/SignonServer.h
  LIBS zevra_signon_ui zevra_scripted_peer zevra_server_fixture Qt6::Widgets)
