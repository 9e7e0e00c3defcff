# SPDX-License-Identifier: MIT
# The web zip's read-me: packaging/README-web.txt with the policy that
# allows exactly this build's one-file page (its inline hashes change with
# every change of the page).
#   cmake -DTEMPLATE=packaging/README-web.txt -DPOLICY=pinkgen.html.csp -DOUTPUT=README.txt -P web_readme.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${POLICY}" SINGLE_PAGE_POLICY)
string(STRIP "${SINGLE_PAGE_POLICY}" SINGLE_PAGE_POLICY)
if(NOT SINGLE_PAGE_POLICY MATCHES "^default-src ")
  message(FATAL_ERROR "${POLICY} holds no Content-Security-Policy")
endif()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
