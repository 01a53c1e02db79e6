# Linux on s390x (big-endian) with Debian's cross compiler (g++-s390x-linux-gnu).
set(QEL_CROSS_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
