# SPDX-License-Identifier: MIT
# Stands in for a test whose programs the build did not find: skips, naming
# them, or fails where PINKGEN_REQUIRE_TOOLS is set (CI installs them all, so
# there a missing program is a fault).
#   cmake -DMISSING="program ..." -DINSTALLED_BY=--option -P missing_tools.cmake
if(NOT "$ENV{PINKGEN_REQUIRE_TOOLS}" STREQUAL "")
  message(FATAL_ERROR "not found when the build was configured: ${MISSING}; "
                      "PINKGEN_REQUIRE_TOOLS is set, so the test fails")
endif()
message("SKIPPED: not found when the build was configured: ${MISSING} "
        "(tools/install-deps ${INSTALLED_BY} installs it; configure again)")
