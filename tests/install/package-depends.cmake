# cmake -DBUILD_DIR=... -DVIPS_MINIMUM=... -P package-depends.cmake
# The package's own dependency on libvips names the version the build requires: libvips'
# shlibs file alone would let it install beside a libvips from 2015.
include(${BUILD_DIR}/CPackConfig.cmake)
string(REGEX MATCH "libvips42 \\(>= ([0-9.]+)\\)" found "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
if(NOT found)
    message(FATAL_ERROR "The package does not state a libvips version: "
                        "'${CPACK_DEBIAN_PACKAGE_DEPENDS}'")
endif()
if(CMAKE_MATCH_1 VERSION_LESS VIPS_MINIMUM)
    message(FATAL_ERROR "The package asks for libvips ${CMAKE_MATCH_1}; the build needs "
                        "${VIPS_MINIMUM}")
endif()
