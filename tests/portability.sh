#!/usr/bin/env bash
# Builds pinkgen five ways and checks that every build writes the same file
# and prints the same 74 lines, and passes the unit tests with their bit-exact
# expectations: g++ -O0, g++ -O3 -march=native, clang++ -O2, and static cross
# builds for aarch64 and big-endian s390x run under qemu-user.
#   tests/portability.sh SOURCE_DIR WORK_DIR [BUILD ...]
# Exits 77 (skipped) when a tool is missing; fails naming the build and the
# first differing line, segment or test.
set -uo pipefail

source_dir=$(cd "$1" && pwd)
work_dir=$2
shift 2
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(gcc-O0 gcc-O3-native clang-O2 aarch64 s390x)

expected_sha256=64246939a4a37155d8a3cb572f66892be80b5d1a76fb8944d457ed70c5979b68
golden=$source_dir/tests/golden/stdout.txt
jobs=$(nproc 2>/dev/null || echo 2)
segment_bytes=1136776

missing=()
for tool in cmake g++ clang++ aarch64-linux-gnu-g++ s390x-linux-gnu-g++ qemu-aarch64 qemu-s390x; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=("/usr/src/googletest (googletest)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIPPED: missing ${missing[*]} (tools/install-deps --portability installs them)"
  exit 77
fi

# Sets `args` to the configure options of a build.
configure_args() {
  case "$1" in
    gcc-O0) args=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O0) ;;
    gcc-O3-native) args=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O3 -march=native") ;;
    clang-O2) args=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O2) ;;
    aarch64|s390x)
      args=(-DCMAKE_SYSTEM_NAME=Linux "-DCMAKE_SYSTEM_PROCESSOR=$1" "-DCMAKE_CXX_COMPILER=$1-linux-gnu-g++"
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS=-static
            "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-$1" -DPINKGEN_GTEST_FROM_SOURCE=ON) ;;
    *) return 1 ;;
  esac
}

failures=()
fail() {
  echo "FAILED [$1]: $2"
  failures+=("$1")
}

# Runs the build's pinkgen in a fresh folder; compares its lines and file.
check_run() {
  local name=$1 dir=$2 emulator=$3
  local run=$dir/run
  rm -rf "$run" && mkdir -p "$run"
  if ! (cd "$run" && $emulator "$dir/pinkgen" > stdout.txt 2> stderr.txt); then
    fail "$name" "pinkgen exited with $? ($(head -c 300 "$run/stderr.txt"))"
    return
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

mkdir -p "$work_dir"
for name in "${builds[@]}"; do
  dir=$work_dir/$name
  configure_args "$name" || { fail "$name" "unknown build"; continue; }
  echo "=== $name"
  start=$SECONDS
  rm -rf "$dir"
  cmake -S "$source_dir" -B "$dir" -DPINKGEN_BUILD_BENCH=OFF "${args[@]}" > "$dir.configure.log" 2>&1 \
    || { fail "$name" "configure failed (see $dir.configure.log)"; continue; }
  cmake --build "$dir" -j "$jobs" > "$dir.build.log" 2>&1 \
    || { fail "$name" "build failed: $(grep -m1 -E 'error' "$dir.build.log")"; continue; }
  emulator=""
  [[ $name == aarch64 || $name == s390x ]] && emulator=qemu-$name
  check_run "$name" "$dir" "$emulator"
  if [ ! -f "$work_dir/reference.wav" ] && [ -f "$dir/run/pink3.wav" ] &&
     [ "$(sha256sum "$dir/run/pink3.wav" | cut -d' ' -f1)" = "$expected_sha256" ]; then
    cp "$dir/run/pink3.wav" "$work_dir/reference.wav"
  fi
  if ! (cd "$dir" && ctest -LE portability -j "$jobs" --timeout 900 > "$dir.ctest.log" 2>&1); then
    fail "$name" "tests failed: $(grep -E '^\s+[0-9]+ - ' "$dir.ctest.log" | head -5 | tr -s ' ' | tr '\n' ';')"
  fi
  # A test that skips here means the sine table differs: a failure on this machine's kind.
  if grep -qE "Skipped|SKIPPED" "$dir.ctest.log" && grep -q "digests" <(grep -E "Skipped" "$dir.ctest.log"); then
    fail "$name" "the sine-table digests skipped themselves: $(grep -m1 SKIPPED "$dir/Testing/Temporary/LastTest.log")"
  fi
  echo "    $(grep -E 'tests passed' "$dir.ctest.log") ($((SECONDS - start)) s)"
done

if [ ${#failures[@]} -gt 0 ]; then
  echo "portability: ${#failures[@]} of ${#builds[@]} builds failed: ${failures[*]}"
  exit 1
fi
echo "portability: all ${#builds[@]} builds give the same 74 lines and the same file"
