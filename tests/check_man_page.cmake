# Installs the build into WORK_DIR and renders the installed manual page with
# groff's warnings on; any warning fails.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DGROFF=... -P check_man_page.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}"
                RESULT_VARIABLE status OUTPUT_QUIET)
set(page "${WORK_DIR}/share/man/man1/pinkgen.1")
if(NOT status EQUAL 0 OR NOT EXISTS "${page}")
  message(FATAL_ERROR "cmake --install did not put the page at ${page}")
endif()
execute_process(COMMAND ${GROFF} -man -ww -z "${page}" RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff: ${warnings}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
