# Packages of the installed program, its manual page and its handbook (make
# package): a Debian package and, where rpmbuild is found, an RPM package, both
# reproducible: dated octdec_source_date_epoch (cmake/source-date.cmake),
# without build paths, with fixed owners, modes and times.
set(OCTDEC_MAINTAINER "the octdec developers <octdec@example.org>" CACHE STRING
  "Maintainer of the packages, Name <address>")

find_program(OCTDEC_RPMBUILD rpmbuild)
set(CPACK_GENERATOR DEB)
if(OCTDEC_RPMBUILD)
  list(APPEND CPACK_GENERATOR RPM)
else()
  message(STATUS "rpmbuild not found: make package builds the Debian package only")
endif()

set(CPACK_PACKAGE_NAME octdec)
set(CPACK_PACKAGE_VENDOR "the octdec developers")
set(CPACK_PACKAGE_CONTACT "${OCTDEC_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
file(READ ${PROJECT_SOURCE_DIR}/packaging/cpack/description.txt CPACK_PACKAGE_DESCRIPTION)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# A static program depends on nothing; a dynamic one gets its dependencies worked out.
if(NOT OCTDEC_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP Applications/Text)
# Installed where it was built for, as the system's own packages are.
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# The handbook, README.md and doc/*.md, goes into both packages under
# /usr/share/doc/octdec (packaging/cpack/pre-build.cmake).
file(GLOB octdec_handbook_pages CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/doc ${PROJECT_SOURCE_DIR}/doc/*.md)
list(SORT octdec_handbook_pages)
set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/octdec/LICENSE" "%doc /usr/share/doc/octdec/README.md")
foreach(page IN LISTS octdec_handbook_pages)
  list(APPEND CPACK_RPM_USER_FILELIST "%doc /usr/share/doc/octdec/doc/${page}")
endforeach()
# Directories the system owns, not this package.
list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/licenses /usr/share/man /usr/share/man/man1
  /usr/share/doc)
# rpmbuild's own dates and host name, and no /usr/lib/.build-id links; the
# packager is the maintainer.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define packager ${OCTDEC_MAINTAINER}
%define _build_id_links none")

# The changelogs, dated by the last commit, and the Debian copyright file:
# the Debian source package's (packaging/debian/copyright), saying what else
# a static program holds.
octdec_format_source_date(octdec_debian_date "%a, %d %b %Y %H:%M:%S +0000")
octdec_format_source_date(octdec_rpm_date "%a %b %d %Y")
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
configure_file(packaging/cpack/debian-changelog changelog.Debian @ONLY)
configure_file(packaging/cpack/rpm-changelog rpm-changelog @ONLY)
file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/copyright octdec_copyright)
if(OCTDEC_STATIC)
  file(READ ${PROJECT_SOURCE_DIR}/packaging/cpack/debian-copyright-static octdec_copyright_static)
  string(REPLACE "\n\nFiles:" "\n${octdec_copyright_static}\nFiles:" octdec_copyright "${octdec_copyright}")
endif()
file(CONFIGURE OUTPUT copyright CONTENT "${octdec_copyright}")
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
# Files read rather than configured: a change to one configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/cpack/description.txt ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
  ${PROJECT_SOURCE_DIR}/packaging/cpack/debian-copyright-static)

# Read by cpack for each package: its own date for the packaging tools, and
# the files only one kind of package holds (packaging/cpack/pre-build.cmake).
set(CPACK_OCTDEC_SOURCE_DATE_EPOCH ${octdec_source_date_epoch})
set(CPACK_OCTDEC_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_OCTDEC_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_OCTDEC_STATIC ${OCTDEC_STATIC})
set(CPACK_OCTDEC_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_OCTDEC_HANDBOOK_PAGES ${octdec_handbook_pages})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack/config.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack/pre-build.cmake)
include(CPack)

# What packaging/dist (make dist) names and dates the release archives by.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/release-info CONTENT
  "version=${PROJECT_VERSION}\nsource_date_epoch=${octdec_source_date_epoch}\n")
