# Installs the build into WORK_DIR: on Linux the label track, the checksum
# and the licence go to the documentation folder, and the manual page renders
# with groff's warnings on (any warning fails); a Windows build installs
# everything in one folder, the manual as text.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DGROFF=... -DPROGRAM=pinkgen[.exe] -P check_install.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
if(PROGRAM MATCHES "\\.exe$")
  set(files ${PROGRAM} pinkgen.txt LICENSE.txt README.md README-Windows.txt pink3-labels.txt pink3.wav.sha256)
else()
  set(files bin/${PROGRAM} share/man/man1/pinkgen.1 share/doc/pinkgen/pink3-labels.txt
            share/doc/pinkgen/pink3.wav.sha256 share/doc/pinkgen/LICENSE)
endif()
foreach(file ${files})
  if(NOT EXISTS "${WORK_DIR}/${file}")
    message(FATAL_ERROR "cmake --install did not put ${file} in place")
  endif()
endforeach()
if(NOT PROGRAM MATCHES "\\.exe$")
  execute_process(COMMAND ${GROFF} -man -ww -z "${WORK_DIR}/share/man/man1/pinkgen.1"
                  RESULT_VARIABLE status ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff: ${warnings}")
  endif()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
