#!/usr/bin/env bash
# Builds the test configuration into build-test/ and runs every test. The
# test configuration is sanitized (AddressSanitizer, UBSan, library
# assertions); scripts/build.sh makes the release build without them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# A compiler cache, when the machine has one, makes rebuilds cheap.
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}" CCACHE_NOHASHDIR=1
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBCLI_TEST_OVERRIDES=ON -DBCLI_SANITIZE=ON "${LAUNCHER[@]}"
cmake --build build-test
cd build-test
ctest --output-on-failure -j"$(nproc)" --timeout 300
