# Each library is seen through an include folder of its own in the build tree
# that holds one link, to its source folder: with
#   build/include/kelvaro_imaging/platform/imaging -> <source>/platform/imaging
# "platform/imaging/X.h" resolves for the library and whatever links it, and a
# header of a library that is not linked (the engine reaching for the platform,
# the platform for the window) is not found.
function(kelvaro_include_root target folder)
  set(root "${CMAKE_BINARY_DIR}/include/${target}")
  get_filename_component(parent "${root}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()
