# The provider list at scale: a long-list box paging through a generated file of 1,000,000
# persons on the real zevra-server, under the offscreen platform. Generating the file takes
# about 10 seconds of the run.
find_package(SQLite3 REQUIRED)
zevra_add_test(NAME tst_providerlist_scale LABEL integration TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_providerlist_scale.cpp
  LIBS zevra_app zevra_server_fixture SQLite::SQLite3
  ENV QT_QPA_PLATFORM=offscreen)
