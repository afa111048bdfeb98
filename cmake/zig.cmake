# Cross-builds with the clang inside the Zig compiler, which carries macOS's
# libSystem headers and link stubs and mingw-w64's Windows headers, for any
# CPU: macOS (x86_64-macos, aarch64-macos) and Windows on Arm
# (aarch64-windows-gnu) built on Linux against their own system headers.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/zig.cmake -DOCTDEC_ZIG=ZIG -DOCTDEC_ZIG_TARGET=TARGET
#         [-DOCTDEC_ZIG_CACHE=DIR] [-DOCTDEC_ZIG_GLOBAL_CACHE=GLOBAL]
# ZIG is the zig program (make check-macos installs the one that
# cmake/zig/package-lock.json names), TARGET Zig's name of the target, DIR
# Zig's cache for this build (the build directory's zig-cache/ by default),
# GLOBAL Zig's global cache (DIR by default), where Zig keeps the C and C++
# run-time libraries it builds for each target: make gives one in the
# per-user cache, of Zig's version, that outlives the build and that several
# builds share at once (Zig locks what it writes there). The compiler,
# archiver and ranlib are small scripts written into DIR that run Zig for
# TARGET with its caches in DIR and GLOBAL, so that nothing else lands in
# the home directory.
if(NOT OCTDEC_ZIG OR NOT OCTDEC_ZIG_TARGET)
  message(FATAL_ERROR "cmake/zig.cmake needs -DOCTDEC_ZIG=ZIG (the zig program) and -DOCTDEC_ZIG_TARGET=TARGET \
(such as aarch64-macos): make check-macos and make check-windows-arm64 give both")
endif()
if(NOT OCTDEC_ZIG_CACHE)
  set(OCTDEC_ZIG_CACHE ${CMAKE_BINARY_DIR}/zig-cache)
endif()
set(OCTDEC_ZIG ${OCTDEC_ZIG} CACHE FILEPATH "The zig program")
set(OCTDEC_ZIG_TARGET ${OCTDEC_ZIG_TARGET} CACHE STRING "Zig's name of the target, such as aarch64-macos")
if(NOT OCTDEC_ZIG_GLOBAL_CACHE)
  set(OCTDEC_ZIG_GLOBAL_CACHE ${OCTDEC_ZIG_CACHE})
endif()
set(OCTDEC_ZIG_CACHE ${OCTDEC_ZIG_CACHE} CACHE PATH "Zig's cache for this build")
set(OCTDEC_ZIG_GLOBAL_CACHE ${OCTDEC_ZIG_GLOBAL_CACHE} CACHE PATH "Zig's global cache")
# CMake's checks build their own projects with this file: they need the same.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OCTDEC_ZIG OCTDEC_ZIG_TARGET OCTDEC_ZIG_CACHE OCTDEC_ZIG_GLOBAL_CACHE)

string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${OCTDEC_ZIG_TARGET})
if(OCTDEC_ZIG_TARGET MATCHES "-macos")
  set(CMAKE_SYSTEM_NAME Darwin)
elseif(OCTDEC_ZIG_TARGET MATCHES "-windows")
  set(CMAKE_SYSTEM_NAME Windows)
else()
  message(FATAL_ERROR "cmake/zig.cmake builds for macOS and Windows, not for ${OCTDEC_ZIG_TARGET}")
endif()

# The compiler's script also drops -Wl,-v, which CMake's check of a macOS
# compiler passes to see the linker's search paths and Zig's linker refuses.
set(octdec_zig_bin ${OCTDEC_ZIG_CACHE}/bin-${OCTDEC_ZIG_TARGET})
set(octdec_zig_environment
  "ZIG_GLOBAL_CACHE_DIR='${OCTDEC_ZIG_GLOBAL_CACHE}' ZIG_LOCAL_CACHE_DIR='${OCTDEC_ZIG_CACHE}'\nexport ZIG_GLOBAL_CACHE_DIR ZIG_LOCAL_CACHE_DIR\n")
# GoogleTest's project asks for C as well. Zig has no install_name_tool,
# which CMake wants for macOS and uses only when installing: its script says so.
foreach(tool cc c++)
  file(WRITE ${octdec_zig_bin}/${tool} "#!/bin/sh\n# Written by cmake/zig.cmake.\n${octdec_zig_environment}\
for arg do shift; [ \"$arg\" = -Wl,-v ] || set -- \"$@\" \"$arg\"; done\n\
exec '${OCTDEC_ZIG}' ${tool} -target ${OCTDEC_ZIG_TARGET} \"$@\"\n")
endforeach()
foreach(tool ar ranlib)
  file(WRITE ${octdec_zig_bin}/${tool} "#!/bin/sh\n# Written by cmake/zig.cmake.\n${octdec_zig_environment}\
exec '${OCTDEC_ZIG}' ${tool} \"$@\"\n")
endforeach()
file(WRITE ${octdec_zig_bin}/install_name_tool
  "#!/bin/sh\necho 'install_name_tool: none with Zig; a build of cmake/zig.cmake is not for installing' >&2\nexit 1\n")
file(CHMOD ${octdec_zig_bin}/cc ${octdec_zig_bin}/c++ ${octdec_zig_bin}/ar ${octdec_zig_bin}/ranlib
  ${octdec_zig_bin}/install_name_tool
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CMAKE_C_COMPILER ${octdec_zig_bin}/cc)
set(CMAKE_CXX_COMPILER ${octdec_zig_bin}/c++)
set(CMAKE_INSTALL_NAME_TOOL ${octdec_zig_bin}/install_name_tool CACHE FILEPATH "")
set(CMAKE_AR ${octdec_zig_bin}/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${octdec_zig_bin}/ranlib CACHE FILEPATH "")

# Nothing of this machine's own headers or libraries.
set(CMAKE_FIND_ROOT_PATH ${OCTDEC_ZIG_CACHE}/no-sysroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs an x86-64 Windows build's test programs under wine.
if(OCTDEC_ZIG_TARGET MATCHES "^x86_64-windows")
  find_program(OCTDEC_WINE wine)
  if(OCTDEC_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${OCTDEC_WINE})
  endif()
endif()
