# The call layer: argument kinds and log layout without a server; the call functions and the
# start-up against a scripted loopback peer and against the reference server; the shared broker's
# life with the application object.
zevra_add_test(NAME tst_qxnetargs LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qxnetargs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommaLocale.h LIBS zevra_net zevra_scripted_ui)
zevra_add_test(NAME tst_qxnetcalls LABEL integration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qxnetcalls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetPeer.h ${CMAKE_CURRENT_LIST_DIR}/CommaLocale.h
  LIBS zevra_net zevra_scripted_ui zevra_scripted_peer Qt6::Network)
zevra_add_test(NAME tst_qxnetserver LABEL integration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qxnetserver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetPeer.h ${CMAKE_CURRENT_LIST_DIR}/CommaLocale.h
  LIBS zevra_net zevra_scripted_ui zevra_scripted_peer zevra_server_fixture)
zevra_add_test(NAME tst_qxnetlifetime LABEL integration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qxnetlifetime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetPeer.h LIBS zevra_net zevra_scripted_ui zevra_scripted_peer)
zevra_add_test(NAME tst_calllogentry LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_calllogentry.cpp LIBS zevra_net)
