#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine: installs the packages, builds the
# program folder (build/bin) and runs the main job on a generated sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUNOQ_TESTS=OFF
cmake --build build
if [ -x scripts/sample.sh ]; then
  bash scripts/sample.sh build
fi
echo "Built the program folder: build/bin"
