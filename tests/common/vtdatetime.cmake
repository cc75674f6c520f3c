zevra_add_test(NAME tst_vtdatetime LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_vtdatetime.cpp
  LIBS zevra_common ENV TZ=UTC)
# The same program in a zone with an offset and daylight-saving changes: local time is not UTC.
add_test(NAME tst_vtdatetime_berlin COMMAND tst_vtdatetime)
set_tests_properties(tst_vtdatetime_berlin PROPERTIES LABELS unit TIMEOUT 120 ENVIRONMENT
  "LANG=C.UTF-8;TZ=Europe/Berlin;ZEVRA_REGISTRY_DIR=${CMAKE_CURRENT_BINARY_DIR}/registry/tst_vtdatetime_berlin")
