# The division dialog's window, driven from inside its modal loop over a scripted server.
zevra_add_test(NAME tst_selDivForm LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_selDivForm.cpp
  ${CMAKE_SOURCE_DIR}/tests/signon/SignonServer.h
  LIBS zevra_signon_ui zevra_scripted_peer Qt6::Widgets)
