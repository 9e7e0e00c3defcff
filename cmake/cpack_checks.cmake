# SPDX-License-Identifier: MIT
# Read by cpack before it makes a package: refuses what would make a package
# that lacks part of itself. CPack itself would only warn, among many lines.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Without dpkg-shlibdeps the package would have no Depends field, and
  # without file CPack cannot tell which files are programs.
  foreach(tool dpkg-shlibdeps file)
    find_program(found_${tool} ${tool})
    if(NOT found_${tool})
      message(FATAL_ERROR "cpack: ${tool} is missing, so the package's dependencies cannot be computed "
                          "(tools/install-deps --package installs it)")
    endif()
  endforeach()
elseif(CPACK_GENERATOR STREQUAL "ZIP" AND NOT CPACK_PINKGEN_MANUAL_TEXT)
  message(FATAL_ERROR "cpack: groff was not found when the build was configured, so the zip "
                      "would lack the manual page (install groff-base and configure again)")
endif()
