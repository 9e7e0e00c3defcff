# SPDX-License-Identifier: MIT
# Builds the Debian package of the build (cpack -G DEB), checks that it holds
# both programs, pinkgen and pinkgen-measure, with their compressed manual
# pages, the segment table's files, the
# checksums, the figures, the analysis tool, the copyright file and the
# changelog, and depends on Python (and recommends numpy) for the tool; that
# lintian finds no error or warning in it, nor, where the build is hardened
# (HARDENED), a missing hardening flag among its notes; unpacks it into
# WORK_DIR, checks that each hardened program is bound at load and has the
# stack protector, and runs them there: pinkgen must write the pinned file,
# and pinkgen-measure must find all of that file in it.
# Everything it makes stays in WORK_DIR, which it removes when the check
# passes.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DPINNED=docs/pink3.wav.sha256 -DLINTIAN=... -DREADELF=...
#         -DHARDENED=0|1 -P check_package.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/run")
execute_process(COMMAND cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}"
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB packages "${WORK_DIR}/pinkgen_*.deb")
list(LENGTH packages count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB made no package: ${log}")
endif()
execute_process(COMMAND dpkg-deb --contents "${packages}" OUTPUT_VARIABLE contents RESULT_VARIABLE status)
execute_process(COMMAND dpkg-deb --field "${packages}" Package Version Depends Recommends OUTPUT_VARIABLE fields)
message(STATUS "${fields}")
foreach(file usr/bin/pinkgen usr/share/man/man1/pinkgen.1.gz usr/bin/pinkgen-measure
             usr/share/man/man1/pinkgen-measure.1.gz usr/share/doc/pinkgen/pink3-labels.txt
             usr/share/doc/pinkgen/pink3-segments.csv usr/share/doc/pinkgen/pink3-chapters.txt
             usr/share/doc/pinkgen/pink3.wav.sha256 usr/share/doc/pinkgen/pink3-segments.sha256
             usr/share/doc/pinkgen/spectrum.png usr/share/doc/pinkgen/bands.png usr/share/doc/pinkgen/levels.png
             usr/share/pinkgen/pink3_analysis.py usr/share/doc/pinkgen/copyright
             usr/share/doc/pinkgen/changelog.gz)
  if(NOT contents MATCHES " \\./${file}\n")
    message(FATAL_ERROR "the package lacks ${file}:\n${contents}")
  endif()
endforeach()
if(NOT fields MATCHES "Package: pinkgen\nVersion: [0-9.]+\nDepends: ([^\n]*, )?python3(,[^\n]*)?\n"
   OR NOT fields MATCHES "Depends: [^\n]*libc6" OR NOT fields MATCHES "\nRecommends: python3-numpy\n")
  message(FATAL_ERROR "the package's fields: ${fields}")
endif()
# Lintian leaves its databases (mldbm-*) in the temporary folder when it
# exits: it gets one of its own, inside WORK_DIR.
file(MAKE_DIRECTORY "${WORK_DIR}/lintian-tmp")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${WORK_DIR}/lintian-tmp"
                        "${LINTIAN}" --fail-on error,warning --display-info "${packages}"
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lintian --fail-on error,warning exited with ${status}:\n${log}")
endif()
if(HARDENED AND log MATCHES "hardening-[a-z-]+")
  message(FATAL_ERROR "lintian finds the program built without a hardening flag (${CMAKE_MATCH_0}):\n${log}")
endif()
execute_process(COMMAND dpkg-deb --extract "${packages}" "${WORK_DIR}/root" RESULT_VARIABLE status)
# The packaged programs themselves, from a hardened build: bound at load
# (BIND_NOW, so that the whole relocation table can be read-only) and built
# with the stack protector.
if(HARDENED)
  foreach(program pinkgen pinkgen-measure)
    execute_process(COMMAND "${READELF}" --wide --dynamic --dyn-syms "${WORK_DIR}/root/usr/bin/${program}"
                    OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT dynamic MATCHES "\\(FLAGS\\)[ ]+BIND_NOW" OR NOT dynamic MATCHES " __stack_chk_fail@")
      message(FATAL_ERROR "the packaged ${program} lacks BIND_NOW or the stack protector's __stack_chk_fail:\n${dynamic}")
    endif()
  endforeach()
endif()
execute_process(COMMAND "${WORK_DIR}/root/usr/bin/pinkgen" WORKING_DIRECTORY "${WORK_DIR}/run"
                RESULT_VARIABLE status OUTPUT_QUIET)
file(READ "${PINNED}" pinned)
string(SUBSTRING "${pinned}" 0 64 pinned)
file(SHA256 "${WORK_DIR}/run/pink3.wav" digest)
if(NOT status EQUAL 0 OR NOT digest STREQUAL pinned)
  message(FATAL_ERROR "the packaged pinkgen exited with ${status} and wrote SHA-256 ${digest}")
endif()
execute_process(COMMAND "${WORK_DIR}/root/usr/bin/pinkgen-measure" pink3.wav WORKING_DIRECTORY "${WORK_DIR}/run"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the packaged pinkgen-measure on pink3.wav exited with ${status}: ${errors}\n${output}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
