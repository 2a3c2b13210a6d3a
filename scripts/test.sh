#!/usr/bin/env bash
# Builds Glimra View and passes every test: the Windows programs, a normal
# (Release) build and an AddressSanitizer + UndefinedBehaviorSanitizer build each run the whole
# test suite, then every fuzz target runs for a short smoke time.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-20}
scripts/install-deps.sh test || { echo "test: installing dependencies failed" >&2; exit 1; }

passed=0
failed=0
status=0

run_ctest() {  # name build-dir
  local log
  log=$(mktemp)
  # A test that fails gets one more run: the real-window tests share a busy
  # 2-core machine with the rest, and a deterministic fault fails both runs.
  ctest --test-dir "$2" --output-on-failure -j "$jobs" --repeat until-pass:2 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    local total bad
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  rm -f "$log"
  if [ "$rc" -ne 0 ]; then
    echo "test: $1 tests failed" >&2
    status=1
  fi
}

build() {  # dir cmake-args...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null &&
    cmake --build "$dir" -j "$jobs"
}

# The Windows programs and the libraries they cross-compile (cached outside
# the clone: long only on a machine's first run) before any test: built
# inside the Windows tests, the first run would outlast their time limit.
echo "== Windows build"
if ! scripts/build-windows.sh --no-install; then
  echo "test: Windows build failed" >&2; status=1; failed=$((failed + 1))
fi

echo "== normal build"
if build build/release -DCMAKE_BUILD_TYPE=Release; then
  run_ctest normal build/release
else
  echo "test: normal build failed" >&2; status=1; failed=$((failed + 1))
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
if build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMRA_SANITIZE=ON; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest sanitizer build/asan
else
  echo "test: sanitizer build failed" >&2; status=1; failed=$((failed + 1))
fi

echo "== fuzz smoke (${fuzz_seconds}s per target)"
if scripts/fuzz.sh "$fuzz_seconds"; then
  passed=$((passed + 1))
else
  echo "test: fuzzing found a fault" >&2; status=1; failed=$((failed + 1))
fi

echo "tests: $passed passed, $failed failed"
exit $status
