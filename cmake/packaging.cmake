# SPDX-License-Identifier: MIT
# What `cmake --install` puts in place, and the packages made of it: the
# Debian package (`make package`, cpack -G DEB) and, from a Windows build, the
# zip (`make package-windows`, cpack -G ZIP).
#
# The install is split into components so that each package holds what its
# system expects: `cmake --install` gets the plain manual pages and the
# licence; the .deb gets the pages compressed and the licence as Debian's
# copyright file, with a changelog; the zip gets everything in one folder,
# the manuals as text and a read-me for Windows. The analysis tool, which
# needs Python, is a component of its own (analysis), packaged apart from
# the programs (pinkgen-analysis), so that the programs' package needs
# nothing but the C library.
include(GNUInstallDirs)

set(PINKGEN_MAINTAINER "The pinkgen developers <pinkgen@example.org>")
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(staged_dir ${PROJECT_BINARY_DIR}/packaging)

if(WIN32)
  # One folder, as people unpack a zip: the program beside its files.
  set(bin_dir .)
  set(doc_dir .)
else()
  set(bin_dir ${CMAKE_INSTALL_BINDIR})
  set(doc_dir ${CMAKE_INSTALL_DOCDIR})
endif()

# For whoever uses the file: the label track, the segment table as CSV and
# as ffmpeg's chapters, the file's checksum and the cut segments' checksums.
set(marker_files docs/pink3-labels.txt docs/pink3-segments.csv docs/pink3-chapters.txt
                 docs/pink3.wav.sha256 docs/pink3-segments.sha256)
set(figure_files docs/spectrum.png docs/bands.png docs/levels.png)

# Every install and package: the programs, the generator and the measure of
# a recording of its file, each with its manual page, and the files above.
set(programs pinkgen pinkgen-measure)
install(TARGETS ${programs} RUNTIME DESTINATION ${bin_dir} COMPONENT program)

if(WIN32)
  # Every text file of the zip with Windows line ends; the README led by
  # what of it applies on Windows, the figures it shows in docs\ beside it.
  # The manual page as plain text, rendered by groff when the build has it.
  set(zip_files "")
  function(stage_for_windows source staged)
    add_custom_command(OUTPUT ${staged_dir}/${staged}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${staged_dir}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${source} -DOUTPUT=${staged_dir}/${staged} ${ARGN}
              -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
      DEPENDS ${source} cmake/crlf.cmake VERBATIM)
    set(zip_files ${zip_files} ${staged_dir}/${staged} PARENT_SCOPE)
  endfunction()
  foreach(file ${marker_files})
    get_filename_component(name ${file} NAME)
    stage_for_windows(${file} ${name})
  endforeach()
  stage_for_windows(LICENSE LICENSE.txt)
  stage_for_windows(packaging/README-Windows.txt README-Windows.txt)
  stage_for_windows(README.md README.md -DPREFACE=${packaging_dir}/README-zip.md)
  find_program(GROFF groff)
  if(GROFF)
    foreach(page ${programs})
      add_custom_command(OUTPUT ${staged_dir}/${page}.txt
        COMMAND ${CMAKE_COMMAND} -E make_directory ${staged_dir}
        COMMAND ${GROFF} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/docs/${page}.1 > ${staged_dir}/${page}.lf.txt
        COMMAND ${CMAKE_COMMAND} -DINPUT=${staged_dir}/${page}.lf.txt -DOUTPUT=${staged_dir}/${page}.txt
                -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
        DEPENDS docs/${page}.1 cmake/crlf.cmake VERBATIM)
      list(APPEND zip_files ${staged_dir}/${page}.txt)
    endforeach()
  else()
    message(STATUS "groff not found: the zip cannot have the manual pages (groff-base has groff)")
  endif()
  add_custom_target(package_files ALL DEPENDS ${zip_files})
  install(FILES ${zip_files} DESTINATION . COMPONENT program)
  install(FILES ${figure_files} DESTINATION docs COMPONENT program)
else()
  install(FILES ${marker_files} DESTINATION ${doc_dir} COMPONENT program)
  # The figures beside them, and the analysis of the file, which can also
  # print the tables and cut the segments.
  install(FILES ${figure_files} DESTINATION ${doc_dir} COMPONENT program)
  install(PROGRAMS tools/pink3_analysis.py DESTINATION ${CMAKE_INSTALL_DATADIR}/pinkgen COMPONENT analysis)
  list(TRANSFORM programs REPLACE "(.+)" "docs/\\1.1" OUTPUT_VARIABLE manual_pages)
  install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT plain)
  install(FILES LICENSE DESTINATION ${doc_dir} COMPONENT plain)
  # The Debian package's own files, compressed as Debian wants them: the
  # highest level, no name or time stamp in the gzip header.
  find_program(GZIP gzip REQUIRED)
  set(debian_files "")
  function(compress_for_debian source staged)
    add_custom_command(OUTPUT ${staged_dir}/${staged}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${staged_dir}
      COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${staged_dir}/${staged}
      DEPENDS ${source} VERBATIM)
    set(debian_files ${debian_files} ${staged_dir}/${staged} PARENT_SCOPE)
  endfunction()
  foreach(page ${programs})
    compress_for_debian(docs/${page}.1 ${page}.1.gz)
  endforeach()
  compress_for_debian(packaging/changelog changelog.gz)
  add_custom_target(package_files ALL DEPENDS ${debian_files})
  list(TRANSFORM programs REPLACE "(.+)" "${staged_dir}/\\1.1.gz" OUTPUT_VARIABLE compressed_pages)
  install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${staged_dir}/changelog.gz packaging/copyright DESTINATION ${doc_dir}
          COMPONENT debian EXCLUDE_FROM_ALL)
  # Debian wants each binary package's own copyright and changelog.
  install(FILES ${staged_dir}/changelog.gz packaging/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pinkgen-analysis
          COMPONENT analysis_debian EXCLUDE_FROM_ALL)
endif()

# The package builds nothing itself: `make package` builds the programs and
# the files above first, instead of every target (tests included) that the
# install step would otherwise build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME pinkgen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The pinkgen developers")
set(CPACK_PACKAGE_CONTACT "${PINKGEN_MAINTAINER}")
set(pinkgen_summary "pink noise and its 31 third-octave bands as a calibrated WAV test signal")
set(CPACK_PACKAGE_DESCRIPTION "pinkgen writes pink3.wav: pink noise over the whole band, then the same noise
limited in turn to each of 31 third-octave bands from 20 Hz to 20 kHz, each
segment at the same calibrated level and followed by a second of silence,
for measuring loudspeakers, rooms and equipment. Every run writes the same
bytes. pinkgen-measure reads a recording of that file played through a
chain and reports each band's level, its noise floor, the delay, the clock,
the polarity, whether the chain is bit-transparent, and its response.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_checks.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${pinkgen_summary}")
  set(CPACK_PACKAGE_FILE_NAME pinkgen-${PROJECT_VERSION}-win64)
  set(CPACK_PINKGEN_MANUAL_TEXT ${GROFF})
else()
  # Two binary packages, one per group of components: pinkgen (the
  # programs, the manuals and the docs; group main) and pinkgen-analysis
  # (the analysis tool; group analysis). Each has a description of its own,
  # whose first line is its summary: CPack would put one summary of the
  # whole project (CPACK_PACKAGE_DESCRIPTION_SUMMARY, left unset) before both.
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENTS_ALL program debian analysis analysis_debian)
  set(CPACK_COMPONENT_PROGRAM_GROUP main)
  set(CPACK_COMPONENT_DEBIAN_GROUP main)
  set(CPACK_COMPONENT_ANALYSIS_GROUP analysis)
  set(CPACK_COMPONENT_ANALYSIS_DEBIAN_GROUP analysis)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_NAME pinkgen)
  set(CPACK_DEBIAN_PACKAGE_SOURCE pinkgen)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_MAIN_PACKAGE_NAME pinkgen)
  set(CPACK_DEBIAN_MAIN_DESCRIPTION "${pinkgen_summary}\n${CPACK_PACKAGE_DESCRIPTION}")
  # The libraries that the programs link, as dpkg-shlibdeps finds them (the
  # C library alone: the C++ runtime is linked in); cpack_checks.cmake
  # refuses to make the package without it.
  set(CPACK_DEBIAN_MAIN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_MAIN_PACKAGE_SUGGESTS pinkgen-analysis)
  # The analysis tool: Python itself, and numpy for its measurements.
  set(CPACK_DEBIAN_ANALYSIS_PACKAGE_NAME pinkgen-analysis)
  set(CPACK_DEBIAN_ANALYSIS_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_ANALYSIS_PACKAGE_DEPENDS python3)
  set(CPACK_DEBIAN_ANALYSIS_PACKAGE_RECOMMENDS python3-numpy)
  set(CPACK_DEBIAN_ANALYSIS_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_ANALYSIS_DESCRIPTION "analysis of pinkgen's pink3.wav: levels, spectra, bands and segment files
pink3_analysis.py reads pink3.wav as a WAV file and measures it on its own:
every segment's level, peak and spectrum against the band plan it computes
itself. It prints the segment table as a label track, as CSV and as
ffmpeg's chapters, and cuts the 32 segments into files of their own. It
needs Python 3, and numpy for the measurements.")
endif()
include(CPack)
