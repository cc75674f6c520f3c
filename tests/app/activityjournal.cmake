zevra_add_test(NAME tst_activityjournal LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_activityjournal.cpp
  LIBS zevra_app)
