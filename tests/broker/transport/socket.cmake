zevra_add_test(NAME tst_tzpqwinsock LABEL integration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tzpqwinsock.cpp
  LIBS zevra_transport zevra_params zevra_scripted_peer)
zevra_add_test(NAME tst_brokererror LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_brokererror.cpp
  LIBS zevra_transport)
zevra_add_test(NAME tst_posixsocket LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_posixsocket.cpp
  LIBS zevra_platform)
