# libjpeg with the version-62 interface (Debian: libjpeg62-turbo-dev).
find_path(JPEG62_INCLUDE_DIR jpeglib.h)
find_library(JPEG62_LIBRARY NAMES jpeg)
if(NOT JPEG62_INCLUDE_DIR OR NOT JPEG62_LIBRARY)
  message(FATAL_ERROR "libjpeg was not found. On Debian install libjpeg62-turbo-dev.")
endif()
include(CheckCSourceCompiles)
set(CMAKE_REQUIRED_INCLUDES "${JPEG62_INCLUDE_DIR}")
check_c_source_compiles("
#include <stddef.h>
#include <stdio.h>
#include <jpeglib.h>
#if JPEG_LIB_VERSION != 62
#error not the version-62 interface
#endif
int main(void) { return 0; }" KELVARO_JPEG_IS_62)
unset(CMAKE_REQUIRED_INCLUDES)
if(NOT KELVARO_JPEG_IS_62)
  message(FATAL_ERROR
    "The libjpeg headers found in ${JPEG62_INCLUDE_DIR} are not the version-62 interface "
    "(JPEG_LIB_VERSION must be 62). On Debian 12 install libjpeg62-turbo-dev.")
endif()
add_library(jpeg62 UNKNOWN IMPORTED)
set_target_properties(jpeg62 PROPERTIES
  IMPORTED_LOCATION "${JPEG62_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${JPEG62_INCLUDE_DIR}")
