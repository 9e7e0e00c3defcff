#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds pinkgen eight ways and checks that every build writes the same file
# and prints the same 74 lines, that its pinkgen-measure reads that file as
# bit-transparent with the same lines and CSV in every build, and that it
# passes the unit tests with their bit-exact expectations: g++ -O0, g++ -O3 -march=native, clang++ -O2, static cross
# builds for aarch64 and big-endian s390x run under qemu-user, a static
# 32-bit x86 build (SSE2 doubles) run natively, a static Windows build
# (mingw-w64) run under wine, and a WebAssembly build (emscripten) run under
# node, whose tests include the page in headless Chromium.
#   tests/portability.sh SOURCE_DIR WORK_DIR [BUILD ...]
# BUILD names some of the eight (gcc-O0 gcc-O3-native clang-O2 aarch64 s390x
# i686 windows wasm) to run those alone. Every tool of the seven native and
# cross builds is needed even for one of them (the WebAssembly tools only
# where wasm is named): the check exits 77 (skipped) when one is missing, or
# 1 where PINKGEN_REQUIRE_PORTABILITY is set (CI). It fails naming the build
# and the first differing line, segment or test. The clang build also runs
# the fuzz target over the WAV reader for a fixed number of inputs (its test
# wave_reader_fuzz). On a processor with AVX-512
# the gcc-O3-native build compiles for it and runs its tests, the search for
# fused multiply-adds among them.
set -uo pipefail

source_dir=$(cd "$1" && pwd)
work_dir=$2
shift 2
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(gcc-O0 gcc-O3-native clang-O2 aarch64 s390x i686 windows wasm)

expected_sha256=$(cut -d' ' -f1 "$source_dir/docs/pink3.wav.sha256")
toolchains=$source_dir/cmake/toolchains
golden=$source_dir/tests/golden/stdout.txt
jobs=$(nproc 2>/dev/null || echo 2)
# A segment's bytes, samples and silence, from the pinned report: its data
# size over its segments, one line with an rms each.
segment_bytes=$(( $(sed -n 's/^Data size = //p' "$golden") / $(grep -c ', rms ' "$golden") ))

missing=()
for tool in cmake g++ clang++ aarch64-linux-gnu-g++ s390x-linux-gnu-g++ qemu-aarch64 qemu-s390x \
            i686-linux-gnu-g++ x86_64-w64-mingw32-g++-posix wine wineboot wineserver stdbuf groff sox; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=("/usr/src/googletest (googletest)")
# The clang build's fuzz target over the WAV reader links clang's libFuzzer.
if command -v clang++ >/dev/null 2>&1 &&
   [ ! -f "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a" ]; then
  missing+=("clang's libFuzzer (libclang-rt-14-dev)")
fi
# The WebAssembly build, and the page's test in its tests.
if [[ " ${builds[*]} " == *" wasm "* ]]; then
  for tool in emcc node chromium firefox-esr; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  /usr/bin/python3 -c 'import markdown' >/dev/null 2>&1 || missing+=("python3-markdown")
  for module in puppeteer-core axe-core; do
    [ -f "$source_dir/tests/web/node_modules/$module/package.json" ] ||
      missing+=("$module in tests/web")
  done
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIPPED: missing ${missing[*]} (tools/install-deps --portability installs them)"
  [ -n "${PINKGEN_REQUIRE_PORTABILITY:-}" ] && exit 1
  exit 77
fi

# Sets `args` to the configure options of a build.
configure_args() {
  case "$1" in
    gcc-O0) args=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O0) ;;
    gcc-O3-native) args=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O3 -march=native") ;;
    clang-O2) args=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O2 -DPINKGEN_FUZZ=ON) ;;
    aarch64|s390x)
      args=(-DCMAKE_SYSTEM_NAME=Linux "-DCMAKE_SYSTEM_PROCESSOR=$1" "-DCMAKE_CXX_COMPILER=$1-linux-gnu-g++"
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS=-static
            "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-$1" -DPINKGEN_GTEST_FROM_SOURCE=ON) ;;
    i686) args=("-DCMAKE_TOOLCHAIN_FILE=$toolchains/i686-linux-gnu.cmake" -DCMAKE_BUILD_TYPE=Release
                -DPINKGEN_GTEST_FROM_SOURCE=ON) ;;
    windows) args=("-DCMAKE_TOOLCHAIN_FILE=$toolchains/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
                   -DCMAKE_CROSSCOMPILING_EMULATOR=wine -DPINKGEN_GTEST_FROM_SOURCE=ON) ;;
    wasm) args=("-DCMAKE_TOOLCHAIN_FILE=$toolchains/wasm32-emscripten.cmake" -DCMAKE_BUILD_TYPE=Release
                -DPINKGEN_GTEST_FROM_SOURCE=ON) ;;
    *) return 1 ;;
  esac
}

# The tests that may skip on a build, with the reason each has there.
#   digests.sine_table: the C library's sin differs in some last bits (the
#     file does not), on i686's static glibc and mingw-w64.
#   Failure.InjectedFaults, Failure.SignalDuringAFailedCommitLeavesNoTemporaryFile,
#     the three EndToEnd tests that stop the run before its file's close
#     (the terminal's lines, the arrays' alignment and their large-page
#     advice), the one that traces its storage, writes and writeback, the
#     one that runs under stdbuf -oL and -o0, and the rows of
#     Failure.SignalsDuringTheRunLeaveTheOlderFile,
#     Failure.StandardOutputFailuresKeepTheFile, Failure.AppendOnlyFolder and
#     Success.ReplacesAnExistingFileWithUmaskPermissions that need them: the
#     fault library and stdbuf's library are preloaded, which reaches no
#     static or emulated build.
#   Success.WritesThePinnedFileWithoutProc and the row of
#     Failure.SignalsDuringTheRunLeaveTheOlderFile without /proc: qemu-user
#     needs /proc itself.
#   EndToEnd.ReportsInOneWriteUnderATightMemoryLimit: qemu-user's own memory
#     counts against the limit.
#   digests.transform512 and digests.sine_table on wasm: the sin of
#     emscripten's C library differs in last bits at the arguments of both
#     tables (the file does not).
preloaded="Failure.InjectedFaults Failure.SignalDuringAFailedCommitLeavesNoTemporaryFile"
preloaded+=" Failure.SignalsDuringTheRunLeaveTheOlderFile Failure.StandardOutputFailuresKeepTheFile"
preloaded+=" Failure.AppendOnlyFolder Success.ReplacesAnExistingFileWithUmaskPermissions"
preloaded+=" EndToEnd.ReportsLineByLineToATerminal EndToEnd.LargeArraysStartOnLargePageBoundaries"
preloaded+=" EndToEnd.KeepsTheBufferingThatWasAskedFor EndToEnd.LargePagesAreAskedForEveryLargeArray"
preloaded+=" EndToEnd.SetsTheFileAsideAndStartsEachSegmentsWriteback"
expected_skips() {
  case "$1" in
    aarch64|s390x) echo "$preloaded Success.WritesThePinnedFileWithoutProc" \
                        "EndToEnd.ReportsInOneWriteUnderATightMemoryLimit" ;;
    i686) echo "digests.sine_table $preloaded" ;;
    windows) echo "digests.sine_table" ;;
    wasm) echo "digests.transform512 digests.sine_table" ;;
  esac
}

# Wine: a prefix of its own, prepared once, and none of its own lines in the
# program's output. One server stays up for the whole build, so that no
# process starts while the last one's server is shutting down: without it,
# each process starts a server that leaves with the last process, and a
# process that starts just then fails at once ("wine client error: ...
# Connection reset by peer", or with no output at all). The server needs
# its prefix folder to exist, so on a fresh prefix the folder comes first.
# The first process after it starts wine's background services, which keep
# that process's output open as long as the server runs: here that is
# /dev/null, not the pipe of a test or of the test listing. The server, and
# with it the services, is stopped at the end. Debian's wine keeps the
# server's socket and lock in a folder of TMPDIR (wine-XXXXXX) whose name
# the prefix records; it outlives the server, so it is removed then.
export WINEPREFIX=$work_dir/wine-prefix WINEDEBUG=-all
stop_wine() {
  wineserver -k < /dev/null > /dev/null 2>&1 || true
  local folder
  folder=$(cat "$WINEPREFIX/wineserver" 2> /dev/null) || return 0
  case $folder in
    wine-??????)
      wineserver -w < /dev/null > /dev/null 2>&1 || true
      rm -rf "${TMPDIR:-/tmp}/$folder" ;;
  esac
}
trap stop_wine EXIT
prepare_wine() {
  mkdir -p "$WINEPREFIX"
  wineserver -k < /dev/null > /dev/null 2>&1  # one left by an interrupted check
  if ! wineserver -p < /dev/null > /dev/null 2> "$work_dir/wineserver.err"; then
    fail windows "wine's server did not start for the whole build: $(head -c 200 "$work_dir/wineserver.err")"
    return 1
  fi
  if [ -f "$WINEPREFIX/system.reg" ]; then
    wineboot < /dev/null > /dev/null 2>&1
  else
    wineboot -i < /dev/null > /dev/null 2>&1
  fi
}

failures=()
fail() {
  echo "FAILED [$1]: $2"
  [[ " ${failures[*]} " == *" $1 "* ]] || failures+=("$1")
}

# Runs the build's pinkgen (or the PROGRAM given) in a fresh folder;
# compares its lines and file.
check_run() {
  local name=$1 dir=$2 emulator=$3 program=$2/pinkgen
  local run=$dir/run
  [ -f "$program.exe" ] && program=$program.exe
  [ -f "$program.js" ] && program=$program.js
  [ -n "${4:-}" ] && program=$4
  rm -rf "$run" && mkdir -p "$run"
  local status=0
  (cd "$run" && $emulator "$program" > stdout.raw 2> stderr.txt) || status=$?
  if [ "$status" != 0 ]; then
    fail "$name" "pinkgen exited with $status ($(head -c 300 "$run/stderr.txt"))"
    return
  fi
  # Windows ends its lines with CR LF, the platform's line ends.
  if [ "$name" = windows ]; then
    grep -qv $'\r$' "$run/stdout.raw" && fail "$name" "a line of standard output does not end in CR LF"
    tr -d '\r' < "$run/stdout.raw" > "$run/stdout.txt"
  else
    mv "$run/stdout.raw" "$run/stdout.txt"
  fi
  if ! cmp -s "$run/stdout.txt" "$golden"; then
    local line
    line=$(cmp "$run/stdout.txt" "$golden" 2>&1 | sed -n 's/.* line \([0-9]*\).*/\1/p')
    fail "$name" "standard output differs first at line ${line:-?}: '$(sed -n "${line:-1}p" "$run/stdout.txt")' instead of '$(sed -n "${line:-1}p" "$golden")'"
  fi
  local sha
  sha=$(sha256sum "$run/pink3.wav" | cut -d' ' -f1)
  if [ "$sha" != "$expected_sha256" ]; then
    local reference=$work_dir/reference.wav offset
    if [ -f "$reference" ]; then
      offset=$(cmp "$run/pink3.wav" "$reference" 2>&1 | sed -n 's/.* byte \([0-9]*\).*/\1/p')
      if [ -n "$offset" ] && [ "$offset" -gt 44 ]; then
        fail "$name" "pink3.wav differs first at byte $offset, in segment $(( (offset - 45) / segment_bytes ))"
      else
        fail "$name" "pink3.wav differs first at byte ${offset:-?} (header or length)"
      fi
    else
      fail "$name" "pink3.wav has SHA-256 $sha"
    fi
  fi
}

# An existing pink3.wav is replaced; a folder of that name fails the run
# with the message and status 1, and nothing is left behind.
check_replace_and_refuse() {
  local name=$1 dir=$2 emulator=$3 program=$2/pinkgen
  local run=$dir/run-again
  [ -f "$program.exe" ] && program=$program.exe
  [ -f "$program.js" ] && program=$program.js
  rm -rf "$run" && mkdir -p "$run"
  echo "an older file" > "$run/pink3.wav"
  if ! (cd "$run" && $emulator "$program" > /dev/null 2>&1) ||
     [ "$(sha256sum "$run/pink3.wav" | cut -d' ' -f1)" != "$expected_sha256" ]; then
    fail "$name" "an existing pink3.wav was not replaced by the pinned file"
  fi
  rm -rf "$run" && mkdir -p "$run/pink3.wav"
  local status=0
  (cd "$run" && $emulator "$program" > /dev/null 2> "$dir/refuse.err") || status=$?
  if [ "$status" != 1 ] || ! grep -q "^pinkgen: cannot write pink3.wav: " "$dir/refuse.err" ||
     [ "$(ls -A "$run")" != pink3.wav ] || [ -n "$(ls -A "$run/pink3.wav")" ]; then
    fail "$name" "with a folder named pink3.wav: status $status, '$(head -c 200 "$dir/refuse.err")', left: $(ls -A "$run")"
  fi
}

# The build's pinkgen-measure on the file that the build wrote, and on two
# recordings that sox makes of it once for the whole check: it must give
# each case's status and line, and print the same lines and write the same
# CSV as every other build, since the measure keeps the project's
# floating-point rules (the first build that gets there is the reference;
# CR LF line ends are taken as LF). The recordings take the reader through
# 24-bit extensible and float samples, a second channel, a resampling onto
# another rate, a gain and a lead-in, on every build: big-endian, 32-bit,
# Windows and WebAssembly among them.
#   case | sox's output options and effects (none: the file itself) | options | status | a line it must print
measure_cases=(
  "file||--exact|0|bit-transparent"
  "48k-24-bit-second-channel|-b 24 {} remix 0 1 rate 48k||0|channel: 2"
  "float-gain-lead-in|-e floating-point -b 32 {} vol -6dB pad 0.5|--exact|1|differs from sample 0: gain -6.00 dB"
)
check_measure() {
  local name=$1 dir=$2 emulator=$3 program=$2/pinkgen-measure run=$2/run row
  local recordings=$work_dir/measure-recordings
  [ -f "$program.exe" ] && program=$program.exe
  [ -f "$program.js" ] && program=$program.js
  if [ "$(sha256sum "$run/pink3.wav" 2> /dev/null | cut -d' ' -f1)" != "$expected_sha256" ]; then
    fail "$name" "pinkgen-measure was not run: the build wrote no pinned pink3.wav"
    return
  fi
  for row in "${measure_cases[@]}"; do
    local case sox_args options expected_status expected_line recording status=0 form
    IFS='|' read -r case sox_args options expected_status expected_line <<< "$row"
    recording=$run/pink3.wav
    if [ -n "$sox_args" ]; then
      recording=$recordings/$case.wav
      if [ ! -f "$recording" ]; then
        mkdir -p "$recordings"
        # shellcheck disable=SC2086 # the options are words
        if ! sox -R "$run/pink3.wav" ${sox_args//\{\}/$recordings/part-$case.wav}; then
          fail "$name" "sox could not make the recording $case"
          continue
        fi
        mv "$recordings/part-$case.wav" "$recording"
      fi
    fi
    rm -f "$run/measure.csv"
    # shellcheck disable=SC2086 # the emulator and the options are words
    (cd "$run" && $emulator "$program" "$recording" $options --csv measure.csv > measure.raw 2> measure.err) ||
      status=$?
    tr -d '\r' < "$run/measure.raw" > "$run/measure.txt"
    tr -d '\r' < "$run/measure.csv" > "$run/measure.lf.csv" 2> /dev/null
    if [ "$status" != "$expected_status" ] || ! grep -qxF "$expected_line" "$run/measure.txt"; then
      fail "$name" "pinkgen-measure on $case: status $status (expected $expected_status), no line '$expected_line':
      $(head -c 300 "$run/measure.err")"
      continue
    fi
    for form in txt lf.csv; do
      local reference=$work_dir/measure-reference.$case.$form line
      if [ ! -f "$reference" ]; then
        cp "$run/measure.$form" "$reference"
      elif ! cmp -s "$run/measure.$form" "$reference"; then
        line=$(cmp "$run/measure.$form" "$reference" 2>&1 | sed -n 's/.* line \([0-9]*\).*/\1/p')
        fail "$name" "pinkgen-measure's ${form#lf.} on $case differs from the first build's at line ${line:-?}:
      '$(sed -n "${line:-1}p" "$run/measure.$form")' instead of '$(sed -n "${line:-1}p" "$reference")'"
      fi
    done
  done
}

# The output of a log's failed tests, indented: from each failed test's
# result line to the next result line.
failed_output() {
  sed -n '/^ *Start /d; /Test *#[0-9]*:.*\*\*\*\(Failed\|Timeout\|Exception\|SEGFAULT\|Subprocess\)/,/^ *[0-9]*\/[0-9]* Test /p' "$1" |
    head -80 | sed 's/^/      /'
}

# What qemu-user or wine print when they themselves could not start or run a
# process: wine's loader failing ("wine: could not load kernel32.dll",
# "wine: failed to start ...", "wine: '...' is not owned by you"), its client
# losing the server, the server's own errors. Not a fault of the program
# under test, whose crash shows as "qemu: uncaught target signal" or as
# wine's report "wine: Unhandled page fault ..." ("wine: Call from ... to
# unimplemented function ..."), which this does not match.
emulator_failure='(^|[^[:alnum:]_])(qemu-[[:alnum:]_]+: |wine: ([Cc]ould not|[Cc]annot|[Ff]ailed to|[Uu]nable to|chdir to|'"'"')|wine client error|wineserver: )'
reruns=0

# The build's tests. Under an emulator a failed test is run once more only
# when the emulator's own failure shows in its output, and only once in the
# whole check: a second such rerun fails the check. Any other failure fails
# the build, with the test's output. Under wine the unit tests are one
# process (tests/CMakeLists.txt), a few tests run at a time, and wine's own
# error messages are on, so that a wine process that ends before the
# program's first line names wine's reason in the log.
run_tests() {
  local name=$1 dir=$2 emulator=$3 log=$2.ctest.log failed parallel=$jobs debug=$WINEDEBUG
  rm -f "$log.rerun"
  [ "$emulator" = wine ] && parallel=4 debug=-all,err+all
  (cd "$dir" && WINEDEBUG=$debug ctest -LE portability -j "$parallel" --timeout 900 --output-on-failure > "$log" 2>&1) &&
    return
  failed=$(sed -n '/tests FAILED:/,$s/^\s*[0-9]* - \([^ ]*\) .*/\1/p' "$log" | tr '\n' ' ')
  if [ -n "$emulator" ] && [ -n "$failed" ] && failed_output "$log" | grep -Eq "$emulator_failure"; then
    if [ "$reruns" -ge 1 ]; then
      fail "$name" "$emulator failed to run a test a second time in this check: ${failed}"
      failed_output "$log"
      return
    fi
    reruns=$((reruns + 1))
    echo "    $emulator failed to run ${failed}; run once more. Its output:"
    failed_output "$log" | grep -E "$emulator_failure" | head -5
    if (cd "$dir" && WINEDEBUG=$debug ctest --rerun-failed --timeout 900 --output-on-failure > "$log.rerun" 2>&1); then
      return
    fi
    log=$log.rerun
  fi
  fail "$name" "tests failed: ${failed:-(see $log)}"
  failed_output "$log"
}

# Every test ran, but those that may skip on this build.
check_skips() {
  local name=$1 log=$2 allowed skipped
  allowed=" $(expected_skips "$name") "
  skipped=$(sed -n 's/^ *[0-9]* - \([^ ]*\) (Skipped)$/\1/p' "$log")
  for test in $skipped; do
    [[ $allowed == *" $test "* ]] || fail "$name" "$test skipped"
  done
}

# Mounts made in a mount namespace of their own, where no other namespace
# of the machine sees them or keeps them alive after the namespace ends, as
# the C++ tests make theirs. Where "/" can be made private in the namespace
# (unshare --propagation private), every mount is. Where "/" is no mount
# point (a chroot), it cannot be: each folder mounted over is first bound
# onto itself as a private mount point, only where /proc/self/mountinfo
# shows the mount that holds it without a shared: tag (a bind under a
# shared mount would show outside at once). Decided once, in `mount_way`
# (private or bind); where neither works, `mount_reason` says why.
private_mounts_decide() {
  [ -n "${mount_way+set}" ] && return
  mount_way="" mount_reason=""
  if [ "$(id -u)" != 0 ]; then
    mount_reason="a mount namespace needs root"
    return
  fi
  local error
  if error=$(LC_ALL=C unshare --mount --propagation private true 2>&1); then
    mount_way=private
  elif [[ $error == *"Invalid argument"* ]] && LC_ALL=C unshare --mount --propagation unchanged true 2> /dev/null; then
    mount_way=bind
  else
    mount_reason="this machine refuses a mount namespace: ${error#unshare: }"
  fi
}

# The line of /proc/self/mountinfo of the mount that holds PATH (the one
# with the longest mount point above it) in `holding_line`, and its mount
# point in `holding_point`; both empty where none shown holds it.
holding_mount() {
  local path=$1 line point
  holding_line="" holding_point=""
  while IFS= read -r line; do
    read -r _ _ _ _ point _ <<< "$line"
    printf -v point '%b' "${point//\\/\\0}"  # blanks and backslashes are octal escapes
    if [[ $point == / || $path == "$point" || $path == "$point"/* ]] && [ ${#point} -ge ${#holding_point} ]; then
      holding_line=$line holding_point=$point
    fi
  done < /proc/self/mountinfo
}

# True where mounts over every FOLDER given can be made private; else false
# with the cause in `mount_reason`.
private_mounts_ready() {
  private_mounts_decide
  [ -n "$mount_way" ] || return 1
  [ "$mount_way" = private ] && return 0
  local folder real
  for folder in "$@"; do
    real=$(realpath -e "$folder") || { mount_reason="$folder does not exist"; return 1; }
    holding_mount "$real"
    if [ -z "$holding_line" ]; then
      mount_reason="/ is not a mount point here, and /proc/self/mountinfo shows no mount that holds $real, so a mount made there could show outside the check's mount namespace"
      return 1
    elif [[ ${holding_line%% - *} == *" shared:"* ]]; then
      mount_reason="/ is not a mount point here, and the mount at $holding_point that holds $real is shared, so a mount made there would show outside the check's mount namespace"
      return 1
    fi
  done
}

# Runs COMMAND in a mount namespace of its own, where every mount made over
# the FOLDERs is private (private_mounts_ready said so):
#   in_private_mounts FOLDER... -- COMMAND [ARG...]
# The namespace ends with the command's last process.
in_private_mounts() {
  local folders=()
  while [ "$1" != -- ]; do folders+=("$(realpath -e "$1")"); shift; done
  shift
  if [ "$mount_way" = private ]; then
    unshare --mount --propagation private -- "$@"
    return
  fi
  # shellcheck disable=SC2016 # the script expands its own arguments
  unshare --mount --propagation unchanged -- bash -c '
    while [ "$1" != -- ]; do
      mount --bind "$1" "$1" && mount --make-private "$1" || { echo "binding $1 onto itself as a private mount failed" >&2; exit 125; }
      shift
    done
    shift
    exec "$@"' bash "${folders[@]}" -- "$@"
}

# In the full disk's mount namespace: a 20 MiB tmpfs over SMALL with the
# older file, the program run there by EMULATOR, and what it left recorded
# in DIR (full.status, full.err, full.left, full.older). Under wine the
# namespace has a server of its own, which opens the files for the program
# and so must see the tmpfs: an empty tmpfs over the folder of the
# machine's server (SERVER_FOLDER, where clients look for its socket) makes
# the first client start one. It is started for the run alone, as for a
# build (prepare_wine), and stopped, with every process it ran, before the
# namespace ends; the tmpfs goes with its socket. A process of the
# namespace that outlives it is named in full.left-running.
full_disk_inside() {
  local small=$1 dir=$2 program=$3 emulator=$4 server_folder=${5:-} status=0
  if ! mount -t tmpfs -o size=20m tmpfs "$small" 2> "$dir/full.mount.err"; then
    echo "a 20 MiB tmpfs cannot be mounted here: $(head -c 200 "$dir/full.mount.err")" > "$dir/full.left"
    exit 2
  fi
  if [ -n "$server_folder" ]; then
    if ! mount -t tmpfs -o size=1m,mode=700 tmpfs "$server_folder"; then
      echo "no tmpfs over wine's server folder $server_folder" > "$dir/full.left"
      exit 2
    fi
    if ! wineserver -p < /dev/null > /dev/null 2>&1 || ! wineboot < /dev/null > /dev/null 2>&1; then
      echo "wine's server of the namespace did not start" > "$dir/full.left"
      wineserver -k < /dev/null > /dev/null 2>&1
      exit 2
    fi
  fi
  echo "an older file" > "$small/pink3.wav"
  (cd "$small" && $emulator "$program" > /dev/null 2> "$dir/full.err") || status=$?
  echo "$status" > "$dir/full.status"
  ls -A "$small" > "$dir/full.left"
  cat "$small/pink3.wav" > "$dir/full.older" 2> /dev/null
  if [ -n "$server_folder" ]; then
    wineserver -k < /dev/null > /dev/null 2>&1
    timeout 60 wineserver -w < /dev/null > /dev/null 2>&1
  fi
  # A process that the server killed may take a moment to go.
  local process running=()
  for _ in {1..50}; do
    running=()
    for process in /proc/[0-9]*; do
      [ "${process#/proc/}" != "$BASHPID" ] && [[ $process/ns/mnt -ef /proc/self/ns/mnt ]] &&
        running+=("${process#/proc/} $(tr '\0' ' ' < "$process/cmdline" 2> /dev/null)")
    done
    [ ${#running[@]} -eq 0 ] && break
    sleep 0.1
  done
  rm -f "$dir/full.left-running"
  if [ ${#running[@]} -gt 0 ]; then
    printf '%s\n' "${running[@]}" > "$dir/full.left-running"
    for process in "${running[@]}"; do kill -KILL "${process%% *}" 2> /dev/null; done
  fi
  umount "$small"
  [ -z "$server_folder" ] || umount "$server_folder"
}

# A disk that fills up (a 20 MiB tmpfs, which needs root) fails the run with
# the system's reason and keeps the older file: under wine, where the C
# library would say only "Invalid argument", and under node, whose file
# system reports node's errors. The tmpfs is mounted in a mount namespace
# of its own (in_private_mounts). Where it cannot be, the check is left
# out, naming the cause, or fails where PINKGEN_REQUIRE_PORTABILITY is set
# (CI runs as root, so there it must run).
check_full_disk() {
  local name=$1 dir=$2 program=$3 emulator=$4 small=$2/small-disk status
  local folders=("$small") server_folder=""
  mkdir -p "$small"
  rm -f "$dir"/full.*
  if [ "$emulator" = wine ]; then
    server_folder=${TMPDIR:-/tmp}/$(cat "$WINEPREFIX/wineserver" 2> /dev/null)
    folders+=("$server_folder")
  fi
  if [ -n "$server_folder" ] && [ ! -d "$server_folder" ]; then
    mount_reason="wine's server keeps no folder in ${TMPDIR:-/tmp} that the prefix names"
  elif private_mounts_ready "${folders[@]}"; then
    mount_reason=""
  fi
  if [ -n "$mount_reason" ]; then
    if [ -n "${PINKGEN_REQUIRE_PORTABILITY:-}" ]; then
      fail "$name" "the full disk cannot be checked: $mount_reason"
    else
      echo "    skipped the full disk: $mount_reason"
    fi
    return
  fi
  in_private_mounts "${folders[@]}" -- bash -c "$(declare -f full_disk_inside); full_disk_inside \"\$@\"" \
    bash "$small" "$dir" "$program" "$emulator" "$server_folder"
  status=$(cat "$dir/full.status" 2> /dev/null)
  if [ -z "$status" ]; then
    fail "$name" "the full disk's run did not happen: $(head -c 300 "$dir/full.left" 2> /dev/null)"
  elif [ "$status" != 1 ] || [ "$(tr -d '\r' < "$dir/full.err")" != "pinkgen: cannot write pink3.wav: No space left on device" ] ||
     [ "$(cat "$dir/full.left")" != pink3.wav ] || [ "$(cat "$dir/full.older")" != "an older file" ]; then
    fail "$name" "on a full disk: status $status, '$(head -c 200 "$dir/full.err")', left: $(tr '\n' ' ' < "$dir/full.left")"
  fi
  if [ -s "$dir/full.left-running" ]; then
    fail "$name" "processes outlived the full disk's run in its mount namespace: $(head -c 300 "$dir/full.left-running")"
  fi
}

# Windows reports the system's reason where its C library says only "Invalid
# argument": a full disk keeps the older file, and a closed pipe on standard
# output keeps the new one.
check_windows_reasons() {
  local dir=$1 program=$1/pinkgen.exe status=0
  check_full_disk windows "$dir" "$program" wine
  local run=$dir/run-pipe
  rm -rf "$run" && mkdir -p "$run"
  status=$( (cd "$run" && wine "$program" 2> "$dir/pipe.err"; echo $? > "$dir/pipe.status") | true; cat "$dir/pipe.status")
  if [ "$status" != 1 ] || [ "$(tr -d '\r' < "$dir/pipe.err")" != "pinkgen: cannot write standard output: Broken pipe" ] ||
     [ "$(sha256sum "$run/pink3.wav" | cut -d' ' -f1)" != "$expected_sha256" ]; then
    fail windows "with standard output a closed pipe: status $status, '$(head -c 200 "$dir/pipe.err")'"
  fi
  check_windows_device_faults "$dir"
}

# A device or network that fails below the C library (wine's own writes and
# flushes of the temporary file, failed by a preloaded library) gives the
# system's reason, or its own message for a code that no errno names; the
# older file stays and nothing else. A flush that the filesystem does not
# support (EINVAL) lets the run finish.
check_windows_device_faults() {
  local dir=$1 program=$1/pinkgen.exe library=$1/device_fault_inject.so run=$1/run-device row
  if ! g++ -std=c++20 -O2 -shared -fPIC -o "$library" "$source_dir/tests/device_fault_inject.cpp" -ldl \
       > "$dir.device-fault.log" 2>&1; then
    fail windows "the device fault library did not build: $(grep -m1 error "$dir.device-fault.log")"
    return
  fi
  # fault | reason ("system's own message": any but the C library's guesses)
  for row in "write=EIO|Input/output error" "write=ENXIO|No such device or address" \
             "write=EROFS|Permission denied" "write=EINVAL|system's own message" \
             "flush=EIO|Input/output error" "flush=ENOSPC|No space left on device" "flush=EINVAL|"; do
    local fault=${row%%|*} reason=${row#*|} status=0 message
    rm -rf "$run" && mkdir -p "$run" && echo "an older file" > "$run/pink3.wav"
    (cd "$run" && PINKGEN_DEVICE_FAULT=$fault LD_PRELOAD=$library wine "$program" > /dev/null 2> "$dir/device.err") ||
      status=$?
    message=$(tr -d '\r' < "$dir/device.err")
    if [ -z "$reason" ]; then
      if [ "$status" != 0 ] || [ "$(ls -A "$run")" != pink3.wav ] ||
         [ "$(sha256sum "$run/pink3.wav" | cut -d' ' -f1)" != "$expected_sha256" ]; then
        fail windows "with $fault: status $status, '$message', left: $(ls -A "$run")"
      fi
      continue
    fi
    local expected="pinkgen: cannot write pink3.wav: $reason"
    if [ "$reason" = "system's own message" ]; then
      case ${message#pinkgen: cannot write pink3.wav: } in
        "$message" | "Invalid argument" | "Bad file descriptor" | "Input/output error" | "Unknown error" | "") ;;
        *) expected=$message ;;
      esac
    fi
    if [ "$status" != 1 ] || [ "$message" != "$expected" ] || [ "$(ls -A "$run")" != pink3.wav ] ||
       [ "$(cat "$run/pink3.wav")" != "an older file" ]; then
      fail windows "with $fault: status $status, '$message' (expected '$expected'), left: $(ls -A "$run")"
    else
      echo "    $fault: $message"
    fi
  done
}

# The Windows zip made from this build (cpack -G ZIP), unpacked: it holds the
# figures and its text files with CR LF line ends; its program, run under
# wine in an empty folder, writes the pinned file and the 74 lines (CR LF
# accepted), and nothing else, and its pinkgen-measure.exe finds all of
# that file in it. The first run is repeated under the same rule as a
# test's: once in the whole check, and only when wine's own message shows
# that it could not run the program.
check_windows_zip() {
  local dir=$1 zip_dir=$1/zip status=0
  rm -rf "$zip_dir" && mkdir -p "$zip_dir/run"
  if ! (cd "$dir" && cpack -G ZIP -B "$zip_dir" > "$dir.zip.log" 2>&1); then
    fail windows "cpack -G ZIP failed: $(grep -m1 -i error "$dir.zip.log")"
    return
  fi
  local zip top
  zip=$(ls "$zip_dir"/pinkgen-*-win64.zip)
  top=$zip_dir/$(basename "$zip" .zip)
  (cd "$zip_dir" && cmake -E tar xf "$zip") || { fail windows "$zip does not unpack"; return; }
  local text_files=(LICENSE.txt README.md README-Windows.txt pinkgen.txt pinkgen-measure.txt pink3-labels.txt
                    pink3-segments.csv pink3-chapters.txt pink3.wav.sha256 pink3-segments.sha256)
  for file in pinkgen.exe pinkgen-measure.exe docs/spectrum.png docs/bands.png docs/levels.png "${text_files[@]}"; do
    [ -f "$top/$file" ] || fail windows "the zip lacks $file"
  done
  # Its text files end their lines as Windows does, and its README starts
  # with what applies there.
  for file in "${text_files[@]}"; do
    if [ -f "$top/$file" ] && LC_ALL=C grep -qv $'\r$' "$top/$file"; then
      fail windows "the zip's $file has a line that does not end in CR LF"
    fi
  done
  head -1 "$top/README.md" | grep -q '^> \*\*On Windows\*\*' ||
    fail windows "the zip's README.md does not start with what applies on Windows"
  (cd "$zip_dir/run" && wine "$top/pinkgen.exe" > "$zip_dir/stdout.raw" 2> "$zip_dir/stderr.txt") || status=$?
  if [ "$status" != 0 ] && [ "$reruns" -lt 1 ] && grep -Eq "$emulator_failure" "$zip_dir/stderr.txt"; then
    reruns=$((reruns + 1))
    echo "    wine failed to run the zip's pinkgen.exe; run once more: $(grep -Em1 "$emulator_failure" "$zip_dir/stderr.txt")"
    rm -rf "$zip_dir/run" && mkdir "$zip_dir/run" && status=0
    (cd "$zip_dir/run" && wine "$top/pinkgen.exe" > "$zip_dir/stdout.raw" 2> "$zip_dir/stderr.txt") || status=$?
  fi
  if [ "$status" != 0 ]; then
    fail windows "the zip's pinkgen.exe exited with $status ($(head -c 300 "$zip_dir/stderr.txt"))"
    return
  fi
  if ! tr -d '\r' < "$zip_dir/stdout.raw" | cmp -s - "$golden"; then
    fail windows "the zip's pinkgen.exe printed other lines than the 74 expected"
  fi
  if [ "$(ls -A "$zip_dir/run")" != pink3.wav ] ||
     [ "$(sha256sum "$zip_dir/run/pink3.wav" | cut -d' ' -f1)" != "$expected_sha256" ]; then
    fail windows "the zip's pinkgen.exe did not write the pinned file alone: $(ls -A "$zip_dir/run")"
  else
    echo "    $(basename "$zip"): unpacked, its pinkgen.exe writes the pinned file"
  fi
  status=0
  (cd "$zip_dir/run" && wine "$top/pinkgen-measure.exe" pink3.wav > "$zip_dir/measure.txt" 2>&1) || status=$?
  if [ "$status" != 0 ]; then
    fail windows "the zip's pinkgen-measure.exe on that file exited with $status ($(head -c 300 "$zip_dir/measure.txt"))"
  fi
}

# Without SSE2 doubles (x87's wider intermediates) the build must refuse.
check_x87_refused() {
  local log=$work_dir/i686-x87.log
  if i686-linux-gnu-g++ -std=c++20 -mfpmath=387 -fsyntax-only -I "$source_dir/dsp" \
       "$source_dir/dsp/real_fft.cpp" > "$log" 2>&1; then
    fail i686 "an x87 build (-mfpmath=387) compiled"
  elif ! grep -q "every double operation must round to double on its own" "$log"; then
    fail i686 "an x87 build failed, but not on the evaluation-method check: $(grep -m1 error "$log")"
  else
    echo "    x87 build refused: $(grep -m1 -o 'static assertion failed.*' "$log")"
  fi
}

mkdir -p "$work_dir"
rm -rf "$work_dir"/measure-reference.* "$work_dir/measure-recordings"
for name in "${builds[@]}"; do
  dir=$work_dir/$name
  configure_args "$name" || { fail "$name" "unknown build"; continue; }
  echo "=== $name"
  start=$SECONDS
  if [[ $name == windows ]]; then
    prepare_wine || continue  # the build lists the tests under wine
  fi
  rm -rf "$dir"
  cmake -S "$source_dir" -B "$dir" -DPINKGEN_BUILD_BENCH=OFF "${args[@]}" > "$dir.configure.log" 2>&1 \
    || { fail "$name" "configure failed (see $dir.configure.log)"; continue; }
  cmake --build "$dir" -j "$jobs" > "$dir.build.log" 2>&1 \
    || { fail "$name" "build failed: $(grep -m1 -E 'error' "$dir.build.log")"; continue; }
  emulator=""
  [[ $name == aarch64 || $name == s390x ]] && emulator=qemu-$name
  [[ $name == windows ]] && emulator=wine
  [[ $name == wasm ]] && emulator=node
  [[ $name == i686 ]] && check_x87_refused
  check_run "$name" "$dir" "$emulator"
  check_replace_and_refuse "$name" "$dir" "$emulator"
  check_measure "$name" "$dir" "$emulator"
  [[ $name == windows ]] && check_windows_reasons "$dir"
  [[ $name == wasm ]] && check_full_disk wasm "$dir" "$dir/pinkgen.js" node
  [[ $name == windows ]] && check_windows_zip "$dir"
  if [ ! -f "$work_dir/reference.wav" ] && [ -f "$dir/run/pink3.wav" ] &&
     [ "$(sha256sum "$dir/run/pink3.wav" | cut -d' ' -f1)" = "$expected_sha256" ]; then
    cp "$dir/run/pink3.wav" "$work_dir/reference.wav"
  fi
  run_tests "$name" "$dir" "$emulator"
  check_skips "$name" "$dir.ctest.log"
  echo "$name: $(grep -E 'tests passed' "$dir.ctest.log") ($((SECONDS - start)) s)"
done

echo "portability: $reruns test run(s) repeated after the emulator failed"
if [ ${#failures[@]} -gt 0 ]; then
  echo "portability: ${#failures[@]} of ${#builds[@]} builds failed: ${failures[*]}"
  exit 1
fi
echo "portability: all ${#builds[@]} builds give the same 74 lines and the same file, and measure it the same"
