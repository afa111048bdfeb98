# Toolchain for another CPU (make cross CROSS=...): Debian's cross compiler
# for OCTDEC_CROSS (aarch64, armhf, s390x or i686), programs and tests linked
# statically, run under qemu-user, or natively for i686. Nothing machine-wide
# is changed: CMake runs the tests through the emulator, and the terminal
# tests start the program through it too.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OCTDEC_CROSS)
set(octdec_cross_aarch64 aarch64-linux-gnu aarch64 qemu-aarch64)
set(octdec_cross_armhf arm-linux-gnueabihf arm qemu-arm)
set(octdec_cross_s390x s390x-linux-gnu s390x qemu-s390x)
set(octdec_cross_i686 i686-linux-gnu i686 "")
if(NOT DEFINED octdec_cross_${OCTDEC_CROSS})
  message(FATAL_ERROR "OCTDEC_CROSS must be aarch64, armhf, s390x or i686, not '${OCTDEC_CROSS}'")
endif()
list(GET octdec_cross_${OCTDEC_CROSS} 0 octdec_cross_triple)
list(GET octdec_cross_${OCTDEC_CROSS} 1 octdec_cross_processor)
list(GET octdec_cross_${OCTDEC_CROSS} 2 octdec_cross_emulator)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${octdec_cross_processor})
find_program(OCTDEC_CROSS_CXX ${octdec_cross_triple}-g++ REQUIRED)
find_program(OCTDEC_CROSS_CC ${octdec_cross_triple}-gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${OCTDEC_CROSS_CXX})
set(CMAKE_C_COMPILER ${OCTDEC_CROSS_CC})
set(CMAKE_FIND_ROOT_PATH /usr/${octdec_cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static programs need no sysroot at run time (and qemu-i386 mishandles
# fork in dynamically linked ones).
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
if(octdec_cross_emulator)
  find_program(OCTDEC_CROSS_EMULATOR ${octdec_cross_emulator} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OCTDEC_CROSS_EMULATOR} -L /usr/${octdec_cross_triple})
endif()
