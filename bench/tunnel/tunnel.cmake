# Connect to signed on through an SSH tunnel (ssh, plink) against the direct connect, in one run.
zevra_add_benchmark(NAME bench_tunnel_connect SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_tunnel_connect.cpp
  LIBS zevra_broker zevra_signon zevra_server_fixture zevra_sshd_fixture Qt6::Core)
zevra_add_bench_test(bench_tunnel_connect)
