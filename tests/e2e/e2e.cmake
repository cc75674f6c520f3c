# End-to-end tests: the project's broker and sign-on against the real zevra-server, started by
# each test on a free loopback port with a database of its own (tests/fixtures/ServerProcess.h).
find_package(SQLite3 REQUIRED)
set(zevra_e2e_support ${CMAKE_CURRENT_LIST_DIR}/E2eSupport.h)
set(zevra_e2e_libs zevra_broker zevra_signon zevra_server_fixture zevra_scripted_ui)

zevra_add_test(NAME tst_e2e_signon LABEL integration TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_signon.cpp ${zevra_e2e_support}
  LIBS ${zevra_e2e_libs})

zevra_add_test(NAME tst_e2e_orders LABEL integration TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_orders.cpp ${zevra_e2e_support} ${CMAKE_CURRENT_LIST_DIR}/E2eDatabase.h
  LIBS ${zevra_e2e_libs} zevra_common SQLite::SQLite3)

zevra_add_test(NAME tst_e2e_faults LABEL integration TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_faults.cpp ${zevra_e2e_support} ${CMAKE_CURRENT_LIST_DIR}/E2eDatabase.h
  LIBS ${zevra_e2e_libs} zevra_common SQLite::SQLite3)

# The broker's least call time limit is 30 seconds, and the server's delay holds for the next
# reply as well: about a minute.
zevra_add_test(NAME tst_e2e_delay LABEL integration TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_delay.cpp ${zevra_e2e_support}
  LIBS ${zevra_e2e_libs})

zevra_add_test(NAME tst_e2e_concurrency LABEL integration TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_concurrency.cpp ${zevra_e2e_support}
    ${CMAKE_CURRENT_LIST_DIR}/E2eDatabase.h ${CMAKE_CURRENT_LIST_DIR}/E2eWireClient.h
  LIBS ${zevra_e2e_libs} zevra_common zevra_transport zevra_cipher SQLite::SQLite3)

# Single sign-on over real TLS with certificates made by the test.
zevra_add_test(NAME tst_e2e_sso LABEL integration TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_sso.cpp ${zevra_e2e_support}
  LIBS ${zevra_e2e_libs} zevra_test_pki zevra_server_core zevra_transport Qt6::Network)
