# The build's one date, so that two builds of the same sources give the same
# bytes: SOURCE_DATE_EPOCH when it is set, else the time of the last commit,
# taken from git in a clone and from cmake/commit-time, which git archive
# fills in (export-subst), in a source archive. Sets octdec_source_date_epoch
# and octdec_source_date (YYYY-MM-DD, UTC).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(octdec_source_date_epoch $ENV{SOURCE_DATE_EPOCH})
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE octdec_git_top
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE octdec_git_status)
  endif()
  # Only this project's own repository, not one that happens to hold an unpacked archive.
  if(GIT_FOUND AND octdec_git_status EQUAL 0)
    file(REAL_PATH ${octdec_git_top} octdec_git_top)
    file(REAL_PATH ${PROJECT_SOURCE_DIR} octdec_source_top)
  endif()
  if(GIT_FOUND AND octdec_git_status EQUAL 0 AND octdec_git_top STREQUAL octdec_source_top)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE octdec_source_date_epoch
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    # A new commit or checkout moves the date: configure again then.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE octdec_git_dir
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(EXISTS ${octdec_git_dir}/logs/HEAD)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${octdec_git_dir}/logs/HEAD)
    endif()
  else()
    file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/commit-time octdec_source_date_epoch LIMIT_COUNT 1)
  endif()
endif()
if(NOT octdec_source_date_epoch MATCHES "^[0-9]+$")
  message(WARNING "No commit time found (not a git clone, nor a git archive): dating the build now")
  string(TIMESTAMP octdec_source_date_epoch "%s" UTC)
endif()
# octdec_format_source_date(VARIABLE FORMAT): the date in string(TIMESTAMP)'s
# FORMAT, UTC; string(TIMESTAMP) takes the time from SOURCE_DATE_EPOCH.
function(octdec_format_source_date variable format)
  set(ENV{SOURCE_DATE_EPOCH} ${octdec_source_date_epoch})
  string(TIMESTAMP date "${format}" UTC)
  set(${variable} "${date}" PARENT_SCOPE)
endfunction()
octdec_format_source_date(octdec_source_date "%Y-%m-%d")
