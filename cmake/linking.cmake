# How the program is linked on this platform, from what CMake and the linker
# say rather than from the compiler's name.
include(CheckLinkerFlag)

# Static linking spares the dynamic loader's work at start-up. macOS has no
# static system library, so it is never tried there, nor with MSVC, whose
# tests and GoogleTest share the DLL run-time library; elsewhere it is the
# default where a static program links at all.
if(APPLE OR MSVC)
  set(octdec_static_default OFF)
else()
  check_linker_flag(CXX -static octdec_links_statically)
  set(octdec_static_default ${octdec_links_statically})
endif()
option(OCTDEC_STATIC "Link the program statically, sparing the dynamic loader's work at start-up" ${octdec_static_default})
if(OCTDEC_STATIC AND APPLE)
  message(FATAL_ERROR "macOS cannot link programs statically: configure with -DOCTDEC_STATIC=OFF")
endif()
if(OCTDEC_STATIC AND MSVC)
  message(FATAL_ERROR "The MSVC build links the DLL run-time library: configure with -DOCTDEC_STATIC=OFF")
endif()

# Dropping unused functions and data: Apple's linker calls it -dead_strip,
# the GNU and LLVM linkers for ELF (and for PE) --gc-sections; MSVC's linker
# does it in a release build by itself (/OPT:REF).
if(APPLE)
  set(octdec_dead_strip_flag -Wl,-dead_strip)
elseif(MSVC)
  set(octdec_dead_strip_flag "")
else()
  check_linker_flag(CXX -Wl,--gc-sections octdec_links_with_gc_sections)
  if(octdec_links_with_gc_sections)
    set(octdec_dead_strip_flag -Wl,--gc-sections)
  else()
    set(octdec_dead_strip_flag "")
  endif()
endif()

# octdec_link_program(TARGET [DYNAMIC]): the program's own link options:
# dead stripping, and static linking unless DYNAMIC is given or a sanitizer
# runtime needs the dynamic loader.
function(octdec_link_program target)
  cmake_parse_arguments(PARSE_ARGV 1 octdec_link "DYNAMIC" "" "")
  target_link_options(${target} PRIVATE ${octdec_dead_strip_flag})
  if(OCTDEC_STATIC AND NOT octdec_link_DYNAMIC AND NOT OCTDEC_SANITIZE AND NOT OCTDEC_FUZZ)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
