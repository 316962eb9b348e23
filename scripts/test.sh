#!/usr/bin/env bash
# Builds the test configuration into build-test/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBCLI_TEST_OVERRIDES=ON
cmake --build build-test
cd build-test
ctest --output-on-failure -j"$(nproc)" --timeout 300
