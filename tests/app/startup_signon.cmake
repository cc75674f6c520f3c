# The start-up's failures through the real windows against zevra-server --faults: one box each
# (one case waits out a sign-on call's 30-second time limit), Cancel quiet, the server's texts.
find_package(SQLite3 REQUIRED)
zevra_add_test(NAME tst_startup_signon LABEL gui TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup_signon.cpp ${CMAKE_CURRENT_LIST_DIR}/MainWindowFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/FaultedSignOn.h
    ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.h ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.cpp
  LIBS zevra_app zevra_server_fixture SQLite::SQLite3 Qt6::Network)
