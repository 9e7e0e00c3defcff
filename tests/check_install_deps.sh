#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/install-deps under a PATH of stubs: dpkg-query answers from a list
# of installed packages, apt-get, sudo and npm record their calls (apt-get
# "installs" node and npm by putting their stubs on the PATH), id gives the
# row's user. Each row checks the packages chosen for its options, what
# happens without root or sudo or apt-get, and when the page test's modules
# in tests/web are installed (npm ci) or left alone.
#   check_install_deps.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work/stubs" "$work/tree/tools" "$work/tree/tests/web"
cp "$source_dir/tools/install-deps" "$work/tree/tools/"
cp "$source_dir/tests/web/package.json" "$work/tree/tests/web/"
stubs=$work/stubs

cat > "$stubs/dpkg-query" <<'STUB'
#!/bin/bash
# dpkg-query -W -f='${Status}' PACKAGE
for p in $FAKE_INSTALLED; do [ "$p" = "${!#}" ] && { printf 'install ok installed'; exit 0; }; done
echo "dpkg-query: no packages found matching ${!#}" >&2
exit 1
STUB
cat > "$stubs/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $*" >> "$FAKE_LOG"
for p in "$@"; do
  case $p in nodejs|npm) "$FAKE_LN" -sf "$FAKE_STUBS/${p%js}" "$FAKE_BIN/${p%js}" ;; esac
done
STUB
cat > "$stubs/sudo" <<'STUB'
#!/bin/bash
echo "sudo $*" >> "$FAKE_LOG"
exec "$@"
STUB
cat > "$stubs/npm" <<'STUB'
#!/bin/bash
echo "npm $* in ${PWD#"$FAKE_TREE"/}" >> "$FAKE_LOG"
STUB
# shellcheck disable=SC2016 # the stub's own expansions, written as they stand
printf '#!/bin/bash\n[ "$1" = -u ] && echo "$FAKE_UID"\n' > "$stubs/id"
printf '#!/bin/bash\n' > "$stubs/node"
chmod +x "$stubs"/*

pinned() { sed -n 's/^ *"'"$1"'": "\(.*\)".*/\1/p' "$work/tree/tests/web/package.json"; }
# The page test's modules as npm leaves them: each at VERSION, or none.
modules() {
  rm -rf "$work/tree/tests/web/node_modules"
  [ "$1" = none ] && return 0
  for module in puppeteer-core axe-core; do
    mkdir -p "$work/tree/tests/web/node_modules/$module"
    version=$(pinned "$module")
    [ "$1" = stale ] && [ "$module" = axe-core ] && version=0.0.1
    printf '{\n  "name": "%s",\n  "version": "%s",\n' "$module" "$version" \
      > "$work/tree/tests/web/node_modules/$module/package.json"
  done
}

failures=0
# row NAME STATUS "OPTIONS" "INSTALLED" UID "STUBS ON PATH" MODULES "PRESENT" "ABSENT"
# PRESENT and ABSENT are extended regular expressions, separated by "|"
# only within one; each of PRESENT must match the log of calls with the
# error output after it, none of ABSENT.
row() {
  local name=$1 status=$2 options=$3 installed=$4 uid=$5 on_path=$6 state=$7 present=$8 absent=$9
  local bin=$work/bin got=0 log=$work/log pattern
  rm -rf "$bin" && mkdir "$bin" && : > "$log"
  for tool in bash sed dirname cat; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
  for stub in dpkg-query id $on_path; do ln -s "$stubs/$stub" "$bin/$stub"; done
  modules "$state"
  # shellcheck disable=SC2086 # the options are words
  env -i PATH="$bin" FAKE_LOG="$log" FAKE_BIN="$bin" FAKE_STUBS="$stubs" FAKE_TREE="$work/tree" \
      FAKE_INSTALLED="$installed" FAKE_UID="$uid" FAKE_LN="$(command -v ln)" \
      "$bin/bash" "$work/tree/tools/install-deps" $options > /dev/null 2> "$work/err" || got=$?
  cat "$work/err" >> "$log"
  local fault=""
  [ "$got" -eq "$status" ] || fault="exit status $got, not $status"
  while read -r pattern; do
    [ -z "$pattern" ] || grep -Eq -- "$pattern" "$log" || fault+="${fault:+; }no line matches: $pattern"
  done <<< "${present//;/$'\n'}"
  while read -r pattern; do
    [ -z "$pattern" ] || ! grep -Eq -- "$pattern" "$log" || fault+="${fault:+; }a line matches: $pattern"
  done <<< "${absent//;/$'\n'}"
  if [ -n "$fault" ]; then
    echo "FAIL: $name: $fault"
    sed 's/^/    /' "$log"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

all="cmake make g++"
test_packages="libgtest-dev groff-base python3-numpy sox dosfstools fusefat fuse dpkg-dev file lintian xfsprogs mount e2fsprogs git shellcheck"
page_packages="chromium firefox-esr sox python3-numpy nodejs npm"
# Rows separate several patterns with ";".
row "the build alone" 0 "" "" 0 "apt-get" none \
    "^apt-get update;^apt-get install .* cmake make g\+\+$" "sudo;libgtest-dev"
row "the tests: no node, npm or browser" 0 "--test" "" 0 "apt-get" none \
    "^apt-get install .* cmake make g\+\+ libgtest-dev .*lintian .*shellcheck$" \
    "nodejs|npm|chromium|emscripten"
row "the WebAssembly build: no browser and no npm" 0 "--wasm" "$all" 0 "apt-get" none \
    "^apt-get install .* emscripten googletest python3-markdown nodejs$" "chromium|firefox|npm"
row "the WebAssembly build where node is" 0 "--wasm" "$all" 0 "apt-get node" none \
    "^apt-get install .* emscripten googletest python3-markdown$" "nodejs"
row "the page test: the browser, node, npm and the modules" 0 "--page-test" "$all" 0 "apt-get" none \
    "^apt-get install .* chromium firefox-esr sox python3-numpy nodejs npm$;^npm ci --ignore-scripts .* in tests/web$" ""
row "the page test's modules as pinned" 0 "--page-test" "$all $page_packages" 0 "apt-get node npm" current \
    "" "apt-get|npm"
row "the page test's modules, one at another version" 0 "--page-test" "$all $page_packages" 0 "apt-get node npm" stale \
    "^npm ci --ignore-scripts .* in tests/web$" "apt-get"
row "the portability check: every build's tools" 0 "--test --portability" "$all $test_packages" 0 "apt-get node npm" current \
    "^apt-get install .* clang libclang-rt-14-dev qemu-user .*wine wine64 .*emscripten .*chromium firefox-esr$" "npm ci|libgtest-dev"
row "not root: through sudo" 0 "--test" "$all" 1000 "apt-get sudo" none \
    "^sudo apt-get update -q$;^sudo apt-get install -y -q --no-install-recommends libgtest-dev" ""
row "not root and no sudo: refused, naming the packages" 1 "" "cmake" 1000 "apt-get" none \
    "^install-deps: not root; please install: make g\+\+$" "apt-get"
row "no apt-get: refused, naming the packages" 1 "--wasm" "$all" 0 "node" none \
    "^install-deps: please install: emscripten googletest python3-markdown$" ""
row "nothing missing: no apt-get, not even as another user" 0 "--test" "$all $test_packages" 1000 "apt-get" none \
    "" "apt-get|sudo|please"
row "an unknown option" 2 "--tests" "" 0 "apt-get" none "unknown option --tests" "apt-get"
rm -rf "$work"
[ "$failures" -eq 0 ] || { echo "$failures rows failed"; exit 1; }
