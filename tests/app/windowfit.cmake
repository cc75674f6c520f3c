# Every window of the tool fits its text at the default font, at 1.5 times it and under a style
# sheet's larger font, on a laptop's screen; and once more with the screen scaled by 1.5 (a
# 1920 x 1080 screen at 150 %), where every list keeps its whole frame too.
find_package(SQLite3 REQUIRED)
set(screens ${CMAKE_SOURCE_DIR}/tests/fixtures/screens)
zevra_add_test(NAME tst_windowfit LABEL gui TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowfit.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowFit.h
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowFixture.h ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.h
    ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.cpp
  LIBS zevra_app zevra_server_fixture SQLite::SQLite3 Qt6::Network
  ENV "QT_QPA_PLATFORM=offscreen:configfile=${screens}/laptop-1366x768.json")
zevra_add_test_run(NAME tst_windowfit_scaled TEST tst_windowfit
  ENV "QT_QPA_PLATFORM=offscreen:configfile=${screens}/laptop-1920x1080.json" "QT_SCALE_FACTOR=1.5")
