# Linux on 32-bit ARM with hardware floating point, as Raspberry Pi OS
# (Debian's cross compiler g++-arm-linux-gnueabihf); tests under qemu-arm.
set(QEL_CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
