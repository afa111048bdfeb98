# Toolchain for a static program on musl from Debian's packages alone
# (make musl): clang compiles against libc++'s headers (libc++-dev) over
# musl's C headers (musl-dev), and musl-gcc (musl-tools) links with -static.
# No C++ library is linked: the program uses no exceptions, no RTTI and no
# heap, so it needs nothing of one beyond its headers. Only the program is
# built this way; the tests run it from a glibc build. The preset builds it
# for size (MinSizeRel): a quarter smaller than at -O2, for some 600 more
# instructions in a run with a key, a fraction of a microsecond that the
# timings do not show (doc/performance.md).
find_program(OCTDEC_MUSL_GCC musl-gcc REQUIRED)
find_program(OCTDEC_MUSL_CLANG NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_CXX_COMPILER ${OCTDEC_MUSL_CLANG})

execute_process(COMMAND ${OCTDEC_MUSL_CLANG} -print-resource-dir
  OUTPUT_VARIABLE octdec_clang_resources OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(GLOB octdec_libcxx_candidates /usr/lib/llvm-*/include/c++/v1/__config /usr/include/c++/v1/__config)
list(SORT octdec_libcxx_candidates COMPARE NATURAL ORDER DESCENDING)
list(GET octdec_libcxx_candidates 0 octdec_libcxx_config)
get_filename_component(octdec_libcxx_headers ${octdec_libcxx_config} DIRECTORY)
set(octdec_musl_headers /usr/include/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-musl)
if(NOT EXISTS ${octdec_musl_headers}/stdio.h)
  message(FATAL_ERROR "musl's headers are not in ${octdec_musl_headers} (install musl-dev)")
endif()

# The compiler's own headers (stddef.h, stdarg.h...) sit between libc++'s,
# which include them with #include_next, and musl's.
set(CMAKE_CXX_FLAGS_INIT "-nostdinc -nostdinc++ -isystem ${octdec_libcxx_headers} \
-isystem ${octdec_clang_resources}/include -isystem ${octdec_musl_headers} \
-D_LIBCPP_HAS_MUSL_LIBC")
set(CMAKE_CXX_LINK_EXECUTABLE
  "${OCTDEC_MUSL_GCC} <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
