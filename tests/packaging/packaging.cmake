# The programs as installed and packaged (label "package"): the Debian packages made from this
# build tree by CPack, checked by lintian and the desktop, AppStream and systemd validators, and
# run unpacked; and the one source of each program's manual page, README's copies and zevra-rpc's
# completion (packaging/man).
zevra_add_test(NAME tst_packages LABEL package TIMEOUT 400 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_packages.cpp
  LIBS zevra_server_fixture Qt6::Core)
target_compile_definitions(tst_packages PRIVATE ZEVRA_CPACK="${CMAKE_CPACK_COMMAND}"
  ZEVRA_CMAKE="${CMAKE_COMMAND}" ZEVRA_VERSION_TEXT="${PROJECT_VERSION}"
  ZEVRA_MODULE_RELATIVE_DIR="${CMAKE_INSTALL_LIBDIR}/zevra")
add_dependencies(tst_packages zevra_packaging_files reassign-orders zevra-rpc zevra-server
  zevra-token-transport)

zevra_add_test(NAME tst_commanddocs LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commanddocs.cpp
  LIBS zevra_server_core Qt6::Core)
target_compile_definitions(tst_commanddocs PRIVATE ZEVRA_PYTHON="${ZEVRA_PYTHON}"
  ZEVRA_TOOL_EXE="$<TARGET_FILE:reassign-orders>" ZEVRA_RPC_EXE="$<TARGET_FILE:zevra-rpc>"
  ZEVRA_SERVER_EXE="$<TARGET_FILE:zevra-server>")
add_dependencies(tst_commanddocs zevra_packaging_files reassign-orders zevra-rpc zevra-server)

zevra_add_test(NAME tst_registryexample LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_registryexample.cpp
  LIBS zevra_config zevra_signon zevra_broker zevra_common_ui Qt6::Core)
