# Window helpers and the widget user interface: real widgets under the offscreen platform.
foreach(t widgetuserinterface windowhelpers fontscaling highcontrast fixedpitchfont)
  zevra_add_test(NAME tst_${t} LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${t}.cpp LIBS zevra_common_ui)
endforeach()
