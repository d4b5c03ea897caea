# Cross build for 32-bit Windows with the MinGW-w64 compilers (posix threads):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# The tests then run through Wine (scripts/wine-run.py), when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZB_MINGW_TRIPLET i686-w64-mingw32)

set(CMAKE_C_COMPILER ${ZB_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZB_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZB_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZB_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run through Wine, in a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.py)
