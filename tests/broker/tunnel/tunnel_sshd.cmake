# The SSH tunnel through the test's own sshd to the reference server (ssh, plink, zevra-rpc).
zevra_add_test(NAME tst_tunnel_sshd LABEL integration TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tunnel_sshd.cpp
  LIBS zevra_net zevra_signon zevra_broker zevra_scripted_ui zevra_server_fixture zevra_sshd_fixture Qt6::Widgets
  ENV QT_QPA_PLATFORM=offscreen)
target_compile_definitions(tst_tunnel_sshd PRIVATE ZEVRA_RPC_EXE="$<TARGET_FILE:zevra-rpc>")
add_dependencies(tst_tunnel_sshd zevra-rpc)
