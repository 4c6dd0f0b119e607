# Cross build for 64-bit Windows with Debian's mingw-w64 (the compilers with POSIX threads, for
# std::thread). The runtime is linked statically, so cvnvf.exe needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CVNVF_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CVNVF_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CVNVF_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CVNVF_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CVNVF_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The tests run under wine (any wine on the PATH will do); without one, configure with
# -DCVNVF_TESTS=OFF.
find_program(CVNVF_WINE NAMES wine wine64)
if(CVNVF_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CVNVF_WINE})
endif()
