# Linux on 32-bit x86 with Debian's cross compiler (g++-i686-linux-gnu),
# linked statically: an x86-64 kernel runs the program and the tests
# directly, without an emulator and without the i386 C library installed.
set(QEL_CROSS_TRIPLET i686-linux-gnu)
set(QEL_CROSS_NATIVE ON)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
