# The provider and date selection dialog: its rules, and the real window against the reference
# server, driven from inside its modal loop.
zevra_add_test(NAME tst_frmselectprovider LABEL gui TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frmselectprovider.cpp ${CMAKE_CURRENT_LIST_DIR}/frmselectprovider_signon.cpp
  LIBS zevra_app zevra_server_fixture Qt6::Widgets)
