zevra_add_test(NAME tst_replylines LABEL integration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_replylines.cpp
  LIBS zevra_broker zevra_transport zevra_params zevra_scripted_peer)
zevra_add_test(NAME tst_replybounds LABEL integration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_replybounds.cpp
  LIBS zevra_broker zevra_transport zevra_params zevra_common zevra_scripted_peer)
