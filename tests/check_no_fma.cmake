# SPDX-License-Identifier: MIT
# Fails if the project's own object code holds a fused multiply-add: every
# product and sum of the output is rounded on its own.
#   cmake -DOBJDUMP=... -DARCHIVES="a;b;c" -P check_no_fma.cmake
set(found "")
foreach(archive IN LISTS ARCHIVES)
  execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${archive}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${archive}")
  endif()
  string(REGEX MATCHALL "[ \t]v?fn?m(add|sub)[a-z0-9]*[ \t]" fused "${listing}")
  list(LENGTH fused count)
  if(count GREATER 0)
    list(GET fused 0 first)
    string(STRIP "${first}" first)
    list(APPEND found "${archive}: ${count} (${first})")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "fused multiply-adds in: ${found}")
endif()
message("no fused multiply-add in ${ARCHIVES}")
