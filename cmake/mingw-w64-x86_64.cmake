# Cross-builds for 64-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64-posix): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(octdec_mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${octdec_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${octdec_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${octdec_mingw_triplet}-windres)

# Headers and libraries from the Windows sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${octdec_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the Windows test programs under wine.
find_program(OCTDEC_WINE wine)
if(OCTDEC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OCTDEC_WINE})
endif()
