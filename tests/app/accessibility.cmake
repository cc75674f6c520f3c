# Every window of the tool read over the desktop's accessibility bus (AT-SPI) on a virtual X
# display, as a screen reader reads it.
find_package(SQLite3 REQUIRED)
zevra_add_test(NAME tst_accessibility LABEL gui ATSPI TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_accessibility.cpp ${CMAKE_CURRENT_LIST_DIR}/MainWindowFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.h ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.cpp
  LIBS zevra_app zevra_server_fixture zevra_atspi_fixture SQLite::SQLite3 Qt6::Network)
