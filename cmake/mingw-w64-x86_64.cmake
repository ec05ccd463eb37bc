# Cross-building quarl for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix:
# the POSIX threads variant, whose libstdc++ has std::thread). scripts/build-windows uses it:
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(quarl_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quarl_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quarl_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${quarl_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${quarl_mingw})
# Programs (Bison, Python) are the build machine's; libraries and headers the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C++ runtime, libgcc and winpthreads linked in: the .exe runs with no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
