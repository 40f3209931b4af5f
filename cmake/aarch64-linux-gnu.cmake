# Cross-compiles the library and its C and C++ tests for 64-bit Arm Linux.
#
#   cmake -S . -B build/aarch64-linux -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZEMBRA_CROSS_TRIPLE aarch64-linux-gnu)
set(ZEMBRA_QEMU_NAME qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
