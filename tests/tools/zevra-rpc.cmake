# zevra-rpc: its logic without a process (unit) and the real executable against a scripted
# peer and the reference server (integration).
zevra_add_test(NAME tst_rpcplan LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_rpcplan.cpp LIBS zevra_rpc_core)
zevra_add_test(NAME tst_rpcparameters LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_rpcparameters.cpp
  LIBS zevra_rpc_core)
zevra_add_test(NAME tst_rpctrace LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_rpctrace.cpp
  LIBS zevra_rpc_core zevra_cipher)
zevra_add_test(NAME tst_rpcstats LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_rpcstats.cpp LIBS zevra_rpc_core)
zevra_add_test(NAME tst_terminalinput LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_terminalinput.cpp
  LIBS zevra_rpc_core)
zevra_add_test(NAME tst_zevrarpc LABEL integration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_zevrarpc.cpp
  LIBS zevra_scripted_peer zevra_cipher Qt6::Core)
target_compile_definitions(tst_zevrarpc PRIVATE ZEVRA_RPC_EXE="$<TARGET_FILE:zevra-rpc>")
add_dependencies(tst_zevrarpc zevra-rpc)
zevra_add_test(NAME tst_zevrarpc_server LABEL integration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_zevrarpc_server.cpp
  LIBS zevra_server_fixture zevra_common Qt6::Core)
target_compile_definitions(tst_zevrarpc_server PRIVATE ZEVRA_RPC_EXE="$<TARGET_FILE:zevra-rpc>")
add_dependencies(tst_zevrarpc_server zevra-rpc)
zevra_add_test(NAME tst_resultoutput LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_resultoutput.cpp
  LIBS zevra_rpc_core)
