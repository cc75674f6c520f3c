# Load for a bounded time (about 20 s of calls): 200 sessions against the real zevra-server.
zevra_add_test(NAME tst_e2e_load LABEL integration TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_load.cpp ${CMAKE_CURRENT_LIST_DIR}/E2eSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/E2eDatabase.h ${CMAKE_CURRENT_LIST_DIR}/E2eWireClient.h
  LIBS zevra_broker zevra_signon zevra_server_fixture zevra_scripted_ui zevra_common zevra_transport
    zevra_cipher SQLite::SQLite3)

# The token service behind 64 silent and 8 dripping clients: about 5 s.
zevra_add_test(NAME tst_e2e_sts_load LABEL load TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_sts_load.cpp ${CMAKE_CURRENT_LIST_DIR}/E2eSupport.h
  LIBS zevra_broker zevra_signon zevra_server_fixture zevra_scripted_ui zevra_test_pki zevra_sts_clients)
