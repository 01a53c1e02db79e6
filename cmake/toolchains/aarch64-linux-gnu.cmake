# Linux on aarch64 with Debian's cross compiler (g++-aarch64-linux-gnu).
set(QEL_CROSS_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
