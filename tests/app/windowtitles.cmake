# What the window system shows in each dialog's title bar: the dialogs shown on a real X server
# (Xvfb, started by the test) and their titles read back from it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
zevra_add_test(NAME tst_windowtitles LABEL gui TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowtitles.cpp
  LIBS zevra_app PkgConfig::XCB)
