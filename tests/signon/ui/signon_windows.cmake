# The sign-on window, the notice window and the appearance settings: real widgets under the
# offscreen platform; the window tests sign on to the real zevra-server.
foreach(t signonappearance)
  zevra_add_test(NAME tst_${t} LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${t}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SignonModalDriver.h LIBS zevra_signon_ui)
endforeach()
foreach(t signonwindow signonnotice)
  zevra_add_test(NAME tst_${t} LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${t}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SignonModalDriver.h LIBS zevra_signon_ui zevra_server_fixture)
endforeach()

# The large-font rule on screens of 760 and 1920 pixels (one screen per program).
zevra_add_test(NAME tst_signonscreen760 LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_signonscreen.cpp
  LIBS zevra_signon_ui)
target_compile_definitions(tst_signonscreen760 PRIVATE SIGNON_SCREEN_WIDTH=760 SIGNON_FONT_SIZE=11)
zevra_add_test(NAME tst_signonscreen1920 LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_signonscreen.cpp
  LIBS zevra_signon_ui)
target_compile_definitions(tst_signonscreen1920 PRIVATE SIGNON_SCREEN_WIDTH=1920 SIGNON_FONT_SIZE=28
  SIGNON_LARGE_SCHEME=1)
