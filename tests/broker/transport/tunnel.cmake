# The SSH tunnel's command lines (no client program).
zevra_add_test(NAME tst_tunnelcommand LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tunnelcommand.cpp
  LIBS zevra_transport)
# The client process and the password file with stand-in programs.
zevra_add_test(NAME tst_tunnelprocess LABEL integration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tunnelprocess.cpp
  LIBS zevra_transport Qt6::Network)
