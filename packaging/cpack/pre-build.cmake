# Run by cpack for each package once the program is installed into its
# staging directory: adds the files only this kind of package holds, drops
# what the compiler left in the program that no one reads, and gives every
# file the same mode and date whatever the umask and the time of the build.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
set(prefix ${root}${CPACK_PACKAGING_INSTALL_PREFIX})

# The handbook: README.md and the pages it links to, laid out as in the
# source so that its links hold.
set(docs ${prefix}/share/doc/octdec)
file(MAKE_DIRECTORY ${docs}/doc)
file(COPY_FILE ${CPACK_OCTDEC_SOURCE_DIR}/README.md ${docs}/README.md)
foreach(page IN LISTS CPACK_OCTDEC_HANDBOOK_PAGES)
  file(COPY_FILE ${CPACK_OCTDEC_SOURCE_DIR}/doc/${page} ${docs}/doc/${page})
endforeach()

if(CPACK_GENERATOR STREQUAL "DEB")
  file(COPY_FILE ${CPACK_OCTDEC_BINARY_DIR}/copyright ${docs}/copyright)
  execute_process(COMMAND gzip -9 -n -c ${CPACK_OCTDEC_BINARY_DIR}/changelog.Debian
    OUTPUT_FILE ${docs}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
  set(overrides ${CPACK_OCTDEC_SOURCE_DIR}/packaging/cpack/debian-lintian-overrides)
  file(READ ${overrides} text)
  if(CPACK_OCTDEC_STATIC)
    file(READ ${overrides}-static static_text)
    string(APPEND text "${static_text}")
  endif()
  file(WRITE ${prefix}/share/lintian/overrides/octdec "${text}")
elseif(CPACK_GENERATOR STREQUAL "RPM")
  file(MAKE_DIRECTORY ${prefix}/share/licenses/octdec)
  file(COPY_FILE ${CPACK_OCTDEC_SOURCE_DIR}/LICENSE ${prefix}/share/licenses/octdec/LICENSE)
endif()

# The compiler's version string (.comment) is no use in an installed program.
execute_process(COMMAND ${CPACK_OCTDEC_OBJCOPY} --remove-section=.comment ${prefix}/bin/octdec COMMAND_ERROR_IS_FATAL ANY)

execute_process(COMMAND chmod -R u=rwX,go=rX ${root} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND find ${root} -exec touch -h -d @${CPACK_OCTDEC_SOURCE_DATE_EPOCH} {} +
  COMMAND_ERROR_IS_FATAL ANY)
