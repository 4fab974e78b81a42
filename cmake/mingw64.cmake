# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 compilers, the
# -posix ones (gcc-mingw-w64-x86-64-posix, g++-mingw-w64-x86-64-posix):
# GoogleTest needs std::mutex, which the -win32 threading model lacks.
# Programs built here run under Wine (wine64), which ctest and GoogleTest's
# test discovery call through CMAKE_CROSSCOMPILING_EMULATOR; the Wine prefix
# and the DLL search path come from the environment (tests/windows/run sets
# WINEPREFIX, WINEPATH, WINEDEBUG and WINEDLLOVERRIDES).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw64.cmake ...
#
# tests/windows/run is the whole recipe (GoogleTest from its sources included).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MATX_CROSS_ROOT /usr/x86_64-w64-mingw32)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH ${MATX_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's wine64 package keeps the 64-bit loader out of PATH.
find_program(MATX_WINE NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MATX_WINE})
