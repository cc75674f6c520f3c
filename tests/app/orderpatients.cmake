# The tally of the patients of a fetch's orders, without a server.
zevra_add_test(NAME tst_orderpatients LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_orderpatients.cpp
  LIBS zevra_app)
