# Read by cpack before each package is made: the packaging tools (rpmbuild
# among them) date what they write by SOURCE_DATE_EPOCH.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_OCTDEC_SOURCE_DATE_EPOCH})
endif()
