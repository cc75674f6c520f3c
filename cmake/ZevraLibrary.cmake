# zevra_add_library(<target> [DIR dir] [EXCLUDE file ...] [LIBS lib ...] [PRIVATE lib ...])
# A library of all .cpp/.h files directly in the current folder (or in DIR, an absolute path);
# new files join without editing the list. EXCLUDE names files of the folder that stay out (for
# example an executable's main.cpp). LIBS are the libraries the target's headers need: its users
# get them too. PRIVATE are those only its .cpp files need.
function(zevra_add_library target)
  cmake_parse_arguments(L "" "DIR" "LIBS;PRIVATE;EXCLUDE" ${ARGN})
  if(NOT L_DIR)
    set(L_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${L_DIR}/*.cpp ${L_DIR}/*.h)
  foreach(x ${L_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "/${x}$")
  endforeach()
  list(FILTER sources INCLUDE REGEX "\\.cpp$|\\.h$")
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    # A folder whose code is still headers only.
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  # The moc step of a target reruns only for the headers it read last time: one that joins the
  # folder later would be left without its moc code (an undefined vtable at link). When the
  # folder's list of files changes, the step's stamp goes, so the next build runs it again.
  set(listed_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_files.txt)
  string(REPLACE ";" "\n" listed "${sources}")
  set(listed_before "")
  if(EXISTS ${listed_file})
    file(READ ${listed_file} listed_before)
  endif()
  if(NOT listed_before STREQUAL listed)
    file(WRITE ${listed_file} "${listed}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
  target_include_directories(${target} ${scope} ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} ${scope} zevra_settings ${L_LIBS})
  if(L_PRIVATE)
    target_link_libraries(${target} PRIVATE ${L_PRIVATE})
  endif()
endfunction()
