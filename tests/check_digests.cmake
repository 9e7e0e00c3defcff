# SPDX-License-Identifier: MIT
# Runs digest_dump and compares the SHA-256 of each array with its pinned value.
#   cmake -DDUMP=... [-DEMULATOR=...] -DGROUP=platform|transform512|sine_table -DWORK_DIR=... -P check_digests.cmake
#
# The platform group depends on the maths library only through sqrt, which
# is correctly rounded everywhere. The transform512 group takes its
# twiddles from sin at the 129 arguments of the 512-point transform's table,
# where the sin of every other build of the portability check gives the
# pinned doubles and that of the WebAssembly build's C library differs in 5
# of them. The sine_table group takes its twiddles from sin at the 2^17 + 1
# arguments of the run's table, where the C libraries of some platforms
# differ in last bits.
#
# A group that depends on sin names, in <group>_sin, the dumps of the
# platform's sin at the arguments its tables take (digest_dump computes them
# by a plain loop, apart from the table's own code). Where one of them
# differs from its pinned digest, the group skips, with the reason; where
# they all match, every digest of the group must match, the tables'
# included.

set(platform_names noise weights)
set(platform_sha256
  e9da9905d4eedd79ecf4b319b08cfe43858a3e65be06db8d6966c6ee7b8b9e35
  510bb19ac032a5c1cec50fc9bc98b3a1094f71dd46c975a481f181217adc394b)
set(transform512_sin sin512)
set(transform512_names sine_table512 fft512 ifft512)
set(transform512_sha256
  60d895288e40bdc232db72947e218020bd3a8cb46e8766d44cfa1c2a274df0a5
  9bc846df9cd55b12148d8bd15c4c3ec2881d2932d0a988b938d008dbde53a7e5
  41c07ca034918b4ae3f4ffbebe03dcee337f3bc09c3f526943db379038cae063)
set(sine_table_sin sin524288)
set(sine_table_names sine_table fft524288 master full_band_signal)
set(sine_table_sha256
  29cfa4b643d6de16c1d97fd2ee7d19b5a71a0b534538db36e34ba39cfb4a04a7
  c883840ce9bf203b9136f527cc0fb79cd7d7c848c79fbc9b8abd3578cd7bc917
  9d311c71527aa31d6ff2b8c2bbaccfe825304aa413fb60c4d88ca6b3bfbca7b0
  d8a830938e891779c0c465a503463040b6c8f7b3a73b37d61470ee6cdfc808d2)
# The pinned sin dumps: the tables hold exactly these doubles, so their
# digests are the tables' own.
list(GET transform512_sha256 0 sin512_sha256)
list(GET sine_table_sha256 0 sin524288_sha256)
# E = 0x42AB3EE6F2C967BE and G = 0x3FE8AB0947321638, least significant byte first.
set(energy_gain_hex be67c9f2e63eab423816324709abe83f)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND ${EMULATOR} "${DUMP}" "${WORK_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "digest_dump failed: ${status}")
endif()

foreach(key IN LISTS ${GROUP}_sin)
  file(SHA256 "${WORK_DIR}/${key}.bin" actual)
  if(NOT actual STREQUAL "${${key}_sha256}")
    message("SKIPPED: this platform's sin differs from the pinned one at the arguments of ${key} "
            "(${actual}), so the transform's last bits differ from the pinned ones")
    return()
  endif()
endforeach()
if(GROUP STREQUAL "sine_table")
  file(READ "${WORK_DIR}/energy_gain.bin" energy_gain HEX)
  if(NOT energy_gain STREQUAL energy_gain_hex)
    message(FATAL_ERROR "energy and gain: got ${energy_gain}, expected ${energy_gain_hex}")
  endif()
endif()

set(failed "")
foreach(name expected IN ZIP_LISTS ${GROUP}_names ${GROUP}_sha256)
  file(SHA256 "${WORK_DIR}/${name}.bin" actual)
  if(actual STREQUAL expected)
    message("${name}: ${actual}")
  else()
    message("${name}: got ${actual}, expected ${expected}")
    list(APPEND failed ${name})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "digests differ: ${failed}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
