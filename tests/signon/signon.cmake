# The sign-on sequence, its window exchange, division selection and verify code change, each
# against a scripted loopback server.
foreach(t signon signonexchange division verifycode)
  zevra_add_test(NAME tst_${t} LABEL integration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${t}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SignonServer.h ${CMAKE_CURRENT_LIST_DIR}/TestDoubles.h
    LIBS zevra_signon zevra_scripted_ui zevra_scripted_peer zevra_cipher)
endforeach()
# The token request to a token service over real TLS, certificates made by the test.
zevra_add_test(NAME tst_ststoken LABEL integration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ststoken.cpp
  LIBS zevra_signon zevra_test_pki Qt6::Network ENV "LOCALDOMAIN=ward7.example.org other.example.org")
