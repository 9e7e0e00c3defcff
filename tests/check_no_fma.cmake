# SPDX-License-Identifier: MIT
# Fails if the project's own object code holds a fused multiply-add: every
# product and sum of the output is rounded on its own.
#   cmake -DOBJDUMP=... -DARCHIVES="a;b;c" -P check_no_fma.cmake
# Or, for a processor the host need not have: configures the project again
# in BUILD_DIR for -march=MARCH, builds the libraries TARGETS alone (no run
# is needed) and checks every archive that build made.
#   cmake -DOBJDUMP=... -DSOURCE_DIR=... -DBUILD_DIR=... -DCOMPILER=... \
#         -DMARCH=... -DTARGETS="a;b;c" -P check_no_fma.cmake
if(MARCH)
  file(REMOVE_RECURSE "${BUILD_DIR}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}" -DCMAKE_BUILD_TYPE=None
            "-DCMAKE_CXX_COMPILER=${COMPILER}" "-DCMAKE_CXX_FLAGS=-O3 -march=${MARCH}"
            -DBUILD_TESTING=OFF -DPINKGEN_BUILD_BENCH=OFF
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE status)
  if(status EQUAL 0)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target ${TARGETS}
                    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE status)
  endif()
  if(NOT status EQUAL 0)
    string(REGEX MATCH "[^\n]*error[^\n]*" first_error "${log}")
    message(FATAL_ERROR "the build for -march=${MARCH} failed: ${first_error}")
  endif()
  file(GLOB_RECURSE ARCHIVES "${BUILD_DIR}/*.a")
  set(target "-march=${MARCH}")
else()
  set(target "this build")
endif()

set(found "")
set(switches "")
foreach(archive IN LISTS ARCHIVES)
  execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${archive}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${archive}")
  endif()
  string(REGEX MATCHALL "[ \t]v?fn?m(add|sub)[a-z0-9]*[ \t][^\n]*" fused "${listing}")
  list(LENGTH fused count)
  if(count GREATER 0)
    list(GET fused 0 first)
    string(STRIP "${first}" first)
    list(APPEND found "${archive}: ${count} (${first})")
    # Which extension the forms come from, and so the switch that keeps it
    # out: FMA4's four-operand forms have no 132/213/231 in their names;
    # AVX-512's EVEX forms reach zmm, xmm16 to xmm31 or a mask register.
    # An EVEX form on the low registers reads as FMA3.
    foreach(line IN LISTS fused)
      if(NOT line MATCHES "m(add|sub)(sub|add)?(132|213|231)")
        list(APPEND switches "-mno-fma4 (FMA4)")
      elseif(line MATCHES "%zmm|%[xy]mm(1[6-9]|2[0-9]|3[01])|\\{%k")
        list(APPEND switches "-mno-avx512f (AVX-512)")
      else()
        list(APPEND switches "-mno-fma (FMA3)")
      endif()
    endforeach()
  endif()
endforeach()
if(found)
  list(REMOVE_DUPLICATES switches)
  list(JOIN switches ", " switches)
  message(FATAL_ERROR "fused multiply-adds for ${target} in: ${found}. Add ${switches} to the x86 flags in "
                      "CMakeLists.txt (after any -march), or keep the vectoriser out of the file that "
                      "switches the extension on for itself")
endif()
message("no fused multiply-add for ${target} in ${ARCHIVES}")
