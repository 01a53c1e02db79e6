# Linux on s390x with Debian's cross compiler (g++-s390x-linux-gnu).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(QEL_CROSS_TRIPLET s390x-linux-gnu)
find_program(CMAKE_CXX_COMPILER NAMES ${QEL_CROSS_TRIPLET}-g++ REQUIRED)
# GoogleTest's own build enables C as well.
find_program(CMAKE_C_COMPILER NAMES ${QEL_CROSS_TRIPLET}-gcc REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests (and test discovery) run under qemu's user-mode emulator, with the
# cross C library as the root for the dynamic loader.
find_program(QEL_QEMU NAMES qemu-s390x qemu-s390x-static)
if(QEL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEL_QEMU} -L /usr/${QEL_CROSS_TRIPLET})
endif()
