#!/usr/bin/env bash
# Checks the sources' layout, builds the test configuration into build-test/
# and runs every test, then builds the release program as scripts/build.sh
# does (build/), checks that its start-up order list still fits it, and runs
# the end-to-end suite once more against it, so the program that ships
# (static libraries, dropped code, start-up order) is built and run too.
# The test configuration is sanitized (AddressSanitizer, UBSan, library
# assertions).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Sources laid out as .clang-format says (fails fast, before any build).
bash scripts/check_format.sh
# A compiler cache, when the machine has one, makes rebuilds cheap.
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}" CCACHE_NOHASHDIR=1
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBCLI_TEST_OVERRIDES=ON -DBCLI_SANITIZE=ON "${LAUNCHER[@]}"
cmake --build build-test
ctest --test-dir build-test --output-on-failure -j"$(nproc)" --timeout 300

echo "== end-to-end suite against the release program (scripts/build.sh)"
bash scripts/build.sh
# The start-up order list still fits the release program's start (callgrind
# and the link map; no timing).
bash scripts/startup_order.sh --check
# The cases that need the test-only variables skip: the release program
# does not read them.
BCLI_E2E_BINARY="$(pwd)/build/brivant-channel-cli" \
  ctest --test-dir build-test -L e2e --output-on-failure -j"$(nproc)" --timeout 300
