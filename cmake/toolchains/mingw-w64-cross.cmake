# Windows with Debian's mingw-w64 cross compiler for the triplet
# QEL_CROSS_TRIPLET and the processor QEL_CROSS_PROCESSOR, set by the
# toolchain file that includes this one. The program is linked statically,
# so qel2txt.exe needs no DLL beside it: libstdc++, libgcc and winpthread
# all go into the executable.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QEL_CROSS_PROCESSOR})

# The posix thread model gives the full <mutex>/<thread> of libstdc++ 12
# (GoogleTest uses them); the win32 model is the fallback.
find_program(CMAKE_CXX_COMPILER NAMES ${QEL_CROSS_TRIPLET}-g++-posix ${QEL_CROSS_TRIPLET}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${QEL_CROSS_TRIPLET}-gcc-posix ${QEL_CROSS_TRIPLET}-gcc
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QEL_CROSS_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests (and test discovery) run under wine, with its own diagnostics off so
# that they do not mix with the output of the program under test. Debian's
# wine runs 64-bit programs, and 32-bit ones once wine32:i386 is installed.
find_program(QEL_WINE NAMES wine wine64)
if(QEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all ${QEL_WINE})
endif()
