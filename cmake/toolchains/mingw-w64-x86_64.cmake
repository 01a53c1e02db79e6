# Windows x86-64 with the mingw-w64 cross compiler (Debian g++-mingw-w64-x86-64-posix).
set(QEL_CROSS_TRIPLET x86_64-w64-mingw32)
set(QEL_CROSS_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-cross.cmake)
