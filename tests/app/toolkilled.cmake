# The real program as a child process, worked by a plugin that Qt loads into it on request
# (QT_QPA_GENERIC_PLUGINS), then killed: what its activity journal keeps.
find_package(SQLite3 REQUIRED)
add_library(zevra_tool_driver MODULE ${CMAKE_CURRENT_LIST_DIR}/driver/ToolDriverPlugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/driver.json)
target_link_libraries(zevra_tool_driver PRIVATE zevra_settings Qt6::Widgets Qt6::Test)
set_target_properties(zevra_tool_driver PROPERTIES PREFIX "" OUTPUT_NAME zevra-tool-driver
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/plugins/generic)

zevra_add_test(NAME tst_tool_killed LABEL integration TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tool_killed.cpp
  LIBS zevra_server_fixture SQLite::SQLite3)
add_dependencies(tst_tool_killed zevra_tool_driver reassign-orders)
