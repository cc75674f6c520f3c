# The assignment page's placement rules, without widgets and without a server.
zevra_add_test(NAME tst_placementmodel LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_placementmodel.cpp
  LIBS zevra_app)
