# The server list logic, the address lookup and the help file rule (no widgets shown), and the
# "Connect To" and "Add Server" dialogs driven under the offscreen platform.
zevra_add_test(NAME tst_serverlist LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_serverlist.cpp LIBS zevra_config)
zevra_add_test(NAME tst_hostaddress LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hostaddress.cpp LIBS zevra_config)
zevra_add_test(NAME tst_brokerhelp LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_brokerhelp.cpp LIBS zevra_config)
zevra_add_test(NAME tst_serverdialogs LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_serverdialogs.cpp LIBS zevra_config)
