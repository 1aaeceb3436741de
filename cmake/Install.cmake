# Version and build date for the about box, found at configure time: `git describe` of the checkout, else the
# project version. Only Shell/HelpWindows.cpp (compiled alone) sees them, so a new commit rebuilds one file.
find_program(GIT_PROGRAM git)
set(BRISOLETTE_VERSION_TEXT ${PROJECT_VERSION})
if(GIT_PROGRAM)
  execute_process(COMMAND ${GIT_PROGRAM} describe --always --dirty
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE _describe
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _describe_result)
  # A commit or checkout writes the worktree's HEAD log: configure again so the text follows.
  execute_process(COMMAND ${GIT_PROGRAM} rev-parse --absolute-git-dir WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE _git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(_git_dir AND EXISTS ${_git_dir}/logs/HEAD)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_git_dir}/logs/HEAD)
  endif()
  if(_describe_result EQUAL 0 AND _describe)
    set(BRISOLETTE_VERSION_TEXT "${PROJECT_VERSION} (${_describe})")
  endif()
endif()
string(TIMESTAMP BRISOLETTE_BUILD_DATE_TEXT "%d.%m.%Y" UTC)
if(TARGET KorvelPodcast)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/Sources/KorvelPodcast/Shell/HelpWindows.cpp
    TARGET_DIRECTORY KorvelPodcast PROPERTIES COMPILE_DEFINITIONS
    "BRISOLETTE_VERSION=\"${BRISOLETTE_VERSION_TEXT}\";BRISOLETTE_BUILD_DATE=\"${BRISOLETTE_BUILD_DATE_TEXT}\"")
endif()
