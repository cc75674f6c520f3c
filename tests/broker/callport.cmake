zevra_add_test(NAME tst_callport LABEL integration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_callport.cpp
  LIBS zevra_broker zevra_scripted_peer)
