# Linux on another processor with Debian's cross compiler for the triplet
# QEL_CROSS_TRIPLET (whose first word is the processor), set by the
# toolchain file that includes this one; QEL_CROSS_NATIVE when the host's
# kernel runs the programs itself.
string(REGEX REPLACE "-.*" "" _qel_processor "${QEL_CROSS_TRIPLET}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${_qel_processor})

find_program(CMAKE_CXX_COMPILER NAMES ${QEL_CROSS_TRIPLET}-g++ REQUIRED)
# GoogleTest's own build enables C as well.
find_program(CMAKE_C_COMPILER NAMES ${QEL_CROSS_TRIPLET}-gcc REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Otherwise tests (and test discovery) run under qemu's user-mode emulator,
# with the cross C library as the root for the dynamic loader.
if(NOT QEL_CROSS_NATIVE)
  find_program(QEL_QEMU NAMES qemu-${_qel_processor} qemu-${_qel_processor}-static)
endif()
if(QEL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEL_QEMU} -L /usr/${QEL_CROSS_TRIPLET})
endif()
