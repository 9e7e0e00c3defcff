# SPDX-License-Identifier: MIT
# Builds the Debian packages of the build (cpack -G DEB) and checks them:
# pinkgen holds both programs, pinkgen and pinkgen-measure, with their
# compressed manual pages, the segment table's files, the checksums, the
# figures, the copyright file and the changelog, and depends on the C
# library alone; pinkgen-analysis, for every architecture, holds the
# analysis tool with a copyright file and changelog of its own, depends on
# Python and recommends numpy. Lintian finds no error or warning in either
# (a program without its manual page is a warning), nor, where the build is
# hardened (HARDENED), a missing hardening flag among its notes. It unpacks
# pinkgen into WORK_DIR, checks that each hardened program is bound at load
# and has the stack protector, and runs them there: pinkgen must write the
# pinned file, and pinkgen-measure must find all of that file in it.
# Everything it makes stays in WORK_DIR, which it removes when the check
# passes.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DPINNED=docs/pink3.wav.sha256 -DLINTIAN=... -DREADELF=...
#         -DHARDENED=0|1 -DSANITIZED=0|1 -P check_package.cmake
# A sanitizer build links the sanitizers' runtimes and the shared C++
# library, so there pinkgen's dependencies are only checked to name the C
# library.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/run")
execute_process(COMMAND cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}"
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB packages "${WORK_DIR}/pinkgen_*.deb")
file(GLOB analysis_packages "${WORK_DIR}/pinkgen-analysis_*.deb")
list(LENGTH packages count)
list(LENGTH analysis_packages analysis_count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1 OR NOT analysis_count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB did not make pinkgen and pinkgen-analysis: ${log}")
endif()

# Each package's files (a line each, as dpkg-deb lists them) and fields.
function(check_package deb files fields_pattern)
  execute_process(COMMAND dpkg-deb --contents "${deb}" OUTPUT_VARIABLE contents)
  execute_process(COMMAND dpkg-deb --field "${deb}" Package Version Architecture Depends Recommends
                  OUTPUT_VARIABLE fields)
  message(STATUS "${fields}")
  foreach(file IN LISTS files)
    if(NOT contents MATCHES " \\./${file}\n")
      message(FATAL_ERROR "${deb} lacks ${file}:\n${contents}")
    endif()
  endforeach()
  if(NOT fields MATCHES "^${fields_pattern}$")
    message(FATAL_ERROR "the fields of ${deb}:\n${fields}")
  endif()
  set(contents_of_${ARGV3} "${contents}" PARENT_SCOPE)
endfunction()
set(doc usr/share/doc/pinkgen)
if(SANITIZED)
  set(main_depends "Depends: [^\n]*libc6 \\([^,|)]*\\)[^\n]*\n")
else()
  set(main_depends "Depends: libc6 \\([^,|)]*\\)\n")
endif()
check_package("${packages}"
  "usr/bin/pinkgen;usr/share/man/man1/pinkgen.1.gz;usr/bin/pinkgen-measure;usr/share/man/man1/pinkgen-measure.1.gz;${doc}/pink3-labels.txt;${doc}/pink3-segments.csv;${doc}/pink3-chapters.txt;${doc}/pink3.wav.sha256;${doc}/pink3-segments.sha256;${doc}/spectrum.png;${doc}/bands.png;${doc}/levels.png;${doc}/copyright;${doc}/changelog.gz"
  "Package: pinkgen\nVersion: [0-9.]+\nArchitecture: [a-z0-9]+\n${main_depends}" main)
# The tool is in its own package only: in both, the second would not install.
if(contents_of_main MATCHES "pink3_analysis")
  message(FATAL_ERROR "pinkgen holds the analysis tool:\n${contents_of_main}")
endif()
set(doc usr/share/doc/pinkgen-analysis)
check_package("${analysis_packages}"
  "usr/share/pinkgen/pink3_analysis.py;${doc}/copyright;${doc}/changelog.gz"
  "Package: pinkgen-analysis\nVersion: [0-9.]+\nArchitecture: all\nDepends: python3\nRecommends: python3-numpy\n" analysis)
# Lintian leaves its databases (mldbm-*) in the temporary folder when it
# exits: it gets one of its own, inside WORK_DIR.
file(MAKE_DIRECTORY "${WORK_DIR}/lintian-tmp")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${WORK_DIR}/lintian-tmp"
                        "${LINTIAN}" --fail-on error,warning --display-info "${packages}" "${analysis_packages}"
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
