# Cross-compiles the library and its C and C++ tests for IBM Z Linux, a
# big-endian machine: the results must not depend on byte order.
#
#   cmake -S . -B build/s390x-linux -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZEMBRA_CROSS_TRIPLE s390x-linux-gnu)
set(ZEMBRA_QEMU_NAME qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
