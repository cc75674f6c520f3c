# Secret hygiene: the codes of a sign-on never appear in anything the tool, zevra-rpc or the
# server wrote.
zevra_add_test(NAME tst_e2e_secrets LABEL integration TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_secrets.cpp ${CMAKE_SOURCE_DIR}/tests/net/NetPeer.h
  LIBS zevra_app zevra_net zevra_signon zevra_cipher zevra_scripted_ui zevra_scripted_peer zevra_server_fixture)
target_compile_definitions(tst_e2e_secrets PRIVATE ZEVRA_RPC_EXE="$<TARGET_FILE:zevra-rpc>")
add_dependencies(tst_e2e_secrets zevra-rpc)
