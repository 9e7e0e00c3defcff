# SPDX-License-Identifier: MIT
# Installs the build into WORK_DIR: on Linux both programs, pinkgen and
# pinkgen-measure, go to bin with their manual pages, which render with
# groff's warnings on (any warning fails), the segment table's files, the
# checksums, the figures and the licence to the documentation folder, the
# analysis tool to share/pinkgen; a Windows build installs everything in one
# folder, the figures in docs, the manuals as text.
# Where RUNNER is given (node, for the WebAssembly build), the installed
# pinkgen is run with it in an empty folder and must write the pinned file,
# and the installed measure must find all of that file in it: each program
# is one file there, which must need nothing beside it.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DGROFF=... -DPROGRAM=pinkgen[.exe|.js]
#         -DMEASURE=pinkgen-measure[.exe|.js] [-DRUNNER=node] -P check_install.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
if(PROGRAM MATCHES "\\.exe$")
  set(files ${PROGRAM} ${MEASURE} pinkgen.txt pinkgen-measure.txt LICENSE.txt README.md README-Windows.txt
            docs/spectrum.png docs/bands.png docs/levels.png)
  set(doc "")
else()
  set(files bin/${PROGRAM} bin/${MEASURE} share/man/man1/pinkgen.1 share/man/man1/pinkgen-measure.1
            share/doc/pinkgen/LICENSE share/doc/pinkgen/spectrum.png share/doc/pinkgen/bands.png
            share/doc/pinkgen/levels.png share/pinkgen/pink3_analysis.py)
  set(doc share/doc/pinkgen/)
endif()
foreach(file pink3-labels.txt pink3-segments.csv pink3-chapters.txt pink3.wav.sha256 pink3-segments.sha256)
  list(APPEND files ${doc}${file})
endforeach()
foreach(file ${files})
  if(NOT EXISTS "${WORK_DIR}/${file}")
    message(FATAL_ERROR "cmake --install did not put ${file} in place")
  endif()
endforeach()
if(NOT PROGRAM MATCHES "\\.exe$")
  foreach(page pinkgen pinkgen-measure)
    execute_process(COMMAND ${GROFF} -man -ww -z "${WORK_DIR}/share/man/man1/${page}.1"
                    RESULT_VARIABLE status ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "groff on ${page}.1: ${warnings}")
    endif()
  endforeach()
endif()
if(RUNNER)
  set(run "${WORK_DIR}/run")
  file(MAKE_DIRECTORY "${run}")
  execute_process(COMMAND ${RUNNER} "${WORK_DIR}/bin/${PROGRAM}" WORKING_DIRECTORY "${run}"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  file(STRINGS "${WORK_DIR}/share/doc/pinkgen/pink3.wav.sha256" checksum LIMIT_COUNT 1)
  string(REGEX MATCH "^[0-9a-f]+" pinned "${checksum}")
  set(actual "none")
  if(EXISTS "${run}/pink3.wav")
    file(SHA256 "${run}/pink3.wav" actual)
  endif()
  if(NOT status EQUAL 0 OR NOT actual STREQUAL pinned)
    # The end of what it printed: node's message comes after the script's lines.
    string(LENGTH "${errors}" length)
    if(length GREATER 600)
      math(EXPR from "${length} - 600")
      string(SUBSTRING "${errors}" ${from} -1 errors)
    endif()
    message(FATAL_ERROR "the installed ${PROGRAM}: status ${status}, pink3.wav's SHA-256 ${actual}: ...${errors}")
  endif()
  execute_process(COMMAND ${RUNNER} "${WORK_DIR}/bin/${MEASURE}" pink3.wav WORKING_DIRECTORY "${run}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the installed ${MEASURE} on pink3.wav: status ${status}: ${errors}\n${output}")
  endif()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
