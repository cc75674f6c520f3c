# The program's errand from sign-on to the result box by keyboard alone, against the real
# zevra-server.
find_package(SQLite3 REQUIRED)
zevra_add_test(NAME tst_keyboard_only LABEL gui TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keyboard_only.cpp ${CMAKE_CURRENT_LIST_DIR}/MainWindowFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.h ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.cpp
  LIBS zevra_app zevra_server_fixture SQLite::SQLite3 Qt6::Network)
