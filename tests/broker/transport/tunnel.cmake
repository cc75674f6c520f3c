# The SSH tunnel's command lines (no client program).
zevra_add_test(NAME tst_tunnelcommand LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tunnelcommand.cpp
  LIBS zevra_transport)
