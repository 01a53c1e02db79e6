# Windows on 32-bit x86 with the mingw-w64 cross compiler (Debian
# g++-mingw-w64-i686-posix); tests under the 32-bit wine (wine32:i386).
set(QEL_CROSS_TRIPLET i686-w64-mingw32)
set(QEL_CROSS_PROCESSOR X86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-cross.cmake)
