# Cross build for 32-bit Windows (PE32, i386) with Debian's MinGW-w64 compilers.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
#         -DVOSTRA_WIN_PREFIXES="<prefix>;<prefix>..."
#
# VOSTRA_WIN_PREFIXES lists the library prefixes that scripts/windows-libs built (it prints
# them). Programs built here run on Linux through Wine (scripts/wine-run), which is how CTest
# runs the tests of this build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The -posix variants: std::thread and std::mutex need the POSIX thread model.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_AR i686-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB i686-w64-mingw32-ranlib CACHE FILEPATH "")

# Try-compile projects inherit the prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VOSTRA_WIN_PREFIXES)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 ${VOSTRA_WIN_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks only at the Windows libraries (never at the Linux ones in /usr).
set(_vostra_pc "")
foreach(_prefix ${VOSTRA_WIN_PREFIXES})
  string(APPEND _vostra_pc "${_prefix}/lib/pkgconfig:")
endforeach()
set(ENV{PKG_CONFIG_LIBDIR} "${_vostra_pc}/usr/i686-w64-mingw32/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
endif()
