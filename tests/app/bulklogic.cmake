# The logic of the bulk moves without widgets: the preview, the undo, the results and their CSV,
# the filter and counts, the choice kept for the next start.
foreach(t applypreview resultsreport)
  zevra_add_test(NAME tst_${t} LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${t}.cpp LIBS zevra_app)
endforeach()
