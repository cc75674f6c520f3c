# The main window driven as a person would, under the offscreen platform, against the real
# zevra-server over loopback: start-up and closing, and the assignment page end to end.
find_package(SQLite3 REQUIRED)
foreach(t mainwindow_startup mainwindow_assign mainwindow_bulk)
  zevra_add_test(NAME tst_${t} LABEL gui TIMEOUT 300
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${t}.cpp ${CMAKE_CURRENT_LIST_DIR}/MainWindowFixture.h
      ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.h ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.cpp
    LIBS zevra_app zevra_server_fixture zevra_scripted_peer SQLite::SQLite3 Qt6::Network)
endforeach()

# The pictures README.md shows (a documentation tool, not a test; see the file's head).
add_executable(mainwindow_screenshots ${CMAKE_CURRENT_LIST_DIR}/mainwindow_screenshots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowFixture.h ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.h
  ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.cpp)
target_link_libraries(mainwindow_screenshots PRIVATE zevra_settings Qt6::Test zevra_app zevra_server_fixture
  SQLite::SQLite3 Qt6::Network)

# The main window on the unhappy path against zevra-server --faults (one test waits out a call's
# 30-second time limit and the drain of its late reply).
zevra_add_test(NAME tst_mainwindow_faults LABEL gui TIMEOUT 420
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow_faults.cpp ${CMAKE_CURRENT_LIST_DIR}/MainWindowFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.h ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.cpp
  LIBS zevra_app zevra_server_fixture SQLite::SQLite3 Qt6::Network)

# The moments where the window could mislead or trap the person, against zevra-server --faults.
zevra_add_test(NAME tst_mainwindow_guards LABEL gui TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow_guards.cpp ${CMAKE_CURRENT_LIST_DIR}/MainWindowFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.h ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.cpp
  LIBS zevra_app zevra_server_fixture SQLite::SQLite3 Qt6::Network)

# The status bar through a real SSH tunnel (the test's own sshd).
zevra_add_test(NAME tst_mainwindow_tunnel LABEL gui TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow_tunnel.cpp ${CMAKE_CURRENT_LIST_DIR}/MainWindowFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.h ${CMAKE_CURRENT_LIST_DIR}/ProviderDialogDriver.cpp
  LIBS zevra_app zevra_server_fixture zevra_sshd_fixture SQLite::SQLite3 Qt6::Network)

# A call that waits on the server keeps the windows alive, blocks input and keeps work that
# would call the server until it ends; a connect can be cancelled (a scripted peer over loopback).
zevra_add_test(NAME tst_callkeepalive LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_callkeepalive.cpp
  LIBS zevra_app zevra_scripted_peer)
