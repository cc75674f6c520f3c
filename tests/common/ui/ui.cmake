# Window helpers and the widget user interface: real widgets under the offscreen platform.
foreach(t widgetuserinterface windowhelpers fontscaling highcontrast fixedpitchfont)
  zevra_add_test(NAME tst_${t} LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${t}.cpp LIBS zevra_common_ui)
endforeach()

# The focus frame and Shift+F10 of the accessibility support; the window placement kept in the
# current user's settings.
zevra_add_test(NAME tst_accessibilitysupport LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_accessibilitysupport.cpp LIBS zevra_common_ui)
zevra_add_test(NAME tst_windowplacement LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowplacement.cpp LIBS zevra_common_ui zevra_common)

# Panels and windows sized to their texts at a larger font or under a style sheet.
zevra_add_test(NAME tst_fittotext LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fittotext.cpp LIBS zevra_common_ui zevra_common)
