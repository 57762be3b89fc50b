# The Debian package: `cpack -G DEB` in an optimised build (tools/build-deb does it all).
# Runtime dependencies are read off the installed binaries by dpkg-shlibdeps, and libvips'
# minimum version is stated.

set(CPACK_PACKAGE_NAME dropkiln)
set(CPACK_PACKAGE_VENDOR "The Dropkiln developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shrink images by dropping them on a tray icon")
# Debian shows the description as it stands: lines of at most 79 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Dropkiln lives in the panel's tray. Drop images on its icon, on the shelf
that appears below it while you drag image files, or on its popover, and each
one is shrunk so that its longest side fits the size you chose, re-encoded as
JPEG, PNG, HEIC, TIFF or its own format, and written into an output folder
under a name that carries the size, never overwriting a file. A single result
goes on the clipboard.
.
dropkiln-convert does the same from a terminal.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DROPKILN_PACKAGE_MAINTAINER}")
# dropkiln_<version>_<architecture>.deb, as Debian names packages.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libvips' shlibs file asks only for what its soname has had since 8.0 (">> 8.0.2-1~"); the
# build needs the libvips it was checked against. dpkg-shlibdeps' list is added to this one.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libvips42 (>= ${DROPKILN_VIPS_MINIMUM})")
# Data read at run time, so no binary names it: the file types, the failure sound, and the
# icon theme the application icon goes into.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, sound-theme-freedesktop, hicolor-icon-theme")
if(DROPKILN_HOMEPAGE_URL)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${DROPKILN_HOMEPAGE_URL}")
endif()

include(CPack)
