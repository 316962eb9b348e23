#!/usr/bin/env bash
# Builds the program (release settings) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBCLI_BUILD_TESTS=OFF
cmake --build build
