# Every window of the tool fits its text at the default font and at 1.5 times it.
find_package(SQLite3 REQUIRED)
zevra_add_test(NAME tst_windowfit LABEL gui TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowfit.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowFit.h
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowFixture.h ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.h
    ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.cpp
  LIBS zevra_app zevra_server_fixture SQLite::SQLite3 Qt6::Network)
