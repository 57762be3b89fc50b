# Flags shared by every target of the project. glib (under libvips) defines `signals`,
# so Qt's keyword macros are off everywhere: use Q_SIGNALS, Q_SLOTS and Q_EMIT.
add_library(dropkiln_compile_options INTERFACE)
target_compile_definitions(dropkiln_compile_options INTERFACE
    QT_NO_KEYWORDS
    QT_NO_CAST_FROM_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_DISABLE_DEPRECATED_UP_TO=0x060400
    DROPKILN_VERSION="${PROJECT_VERSION}")
target_compile_options(dropkiln_compile_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
# In a unity build a source's file-local types sit in an included file, which GCC warns
# about for every class that uses one.
if(CMAKE_UNITY_BUILD)
    target_compile_options(dropkiln_compile_options INTERFACE -Wno-subobject-linkage)
endif()
if(DROPKILN_WARNINGS_AS_ERRORS)
    target_compile_options(dropkiln_compile_options INTERFACE -Werror)
endif()
if(DROPKILN_SANITIZE)
    target_compile_options(dropkiln_compile_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(dropkiln_compile_options INTERFACE -fsanitize=address,undefined)
    target_sources(dropkiln_compile_options INTERFACE
        ${CMAKE_CURRENT_LIST_DIR}/SanitizerDefaults.cpp)
endif()

# Debian's hardening flags, as `dpkg-buildflags` gives them with hardening=+bindnow (stack
# protector, fortified functions, read-only relocations bound at start). The normal build
# carries them so that ./test can package the very binaries it tested, with no third build.
option(DROPKILN_HARDENING "Build with Debian's hardening flags" OFF)
if(DROPKILN_HARDENING)
    string(APPEND CMAKE_CXX_FLAGS
        " -fstack-protector-strong -Wformat -Werror=format-security -Wdate-time"
        " -D_FORTIFY_SOURCE=2")
    foreach(kind EXE SHARED MODULE)
        string(APPEND CMAKE_${kind}_LINKER_FLAGS " -Wl,-z,relro -Wl,-z,now")
    endforeach()
endif()

# lld links the thirty-odd test programs several times faster than GNU ld (1.7 s against
# 0.5 s of CPU for one suite); where it is not installed, the default linker does the job.
option(DROPKILN_USE_LLD "Link with lld where it is installed" ON)
if(DROPKILN_USE_LLD)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld DROPKILN_HAVE_LLD)
    if(DROPKILN_HAVE_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()
