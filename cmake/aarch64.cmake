# Cross-compiling for 64-bit ARM Linux (aarch64) with Debian's cross
# compilers (gcc-aarch64-linux-gnu, g++-aarch64-linux-gnu); the aarch64 C
# library is under /usr/aarch64-linux-gnu (libc6-dev-arm64-cross).  Programs
# built here run under qemu-user, which ctest and GoogleTest's test discovery
# call through CMAKE_CROSSCOMPILING_EMULATOR.
#
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64.cmake ...
#
# tests/arm/run is the whole recipe (GoogleTest from its sources included).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(MATX_CROSS_ROOT /usr/aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH ${MATX_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(MATX_QEMU NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MATX_QEMU} -L ${MATX_CROSS_ROOT})
