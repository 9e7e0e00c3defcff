# SPDX-License-Identifier: MIT
# Copies a text file with Windows line ends (CR LF), for the zip; with
# PREFACE, that file's text comes first.
#   cmake -DINPUT=... -DOUTPUT=... [-DPREFACE=...] -P crlf.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${INPUT}" text)
if(PREFACE)
  file(READ "${PREFACE}" preface)
  string(PREPEND text "${preface}")
endif()
# A file that already ends its lines in CR LF keeps them as they are.
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
