# The order engine against the reference server's demo data.
zevra_add_test(NAME tst_providerengine LABEL integration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_providerengine.cpp
  LIBS zevra_app zevra_server_fixture)
