#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine: installs the packages, builds the
# program folder (build/bin), writes a sample recorder folder (build/sample)
# and plays its first group through the engine for a few seconds, headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUNOQ_TESTS=OFF
cmake --build build
if [ -x scripts/sample.sh ]; then
  bash scripts/sample.sh build
fi
if [ -x build/bin/lunoq-play ] && [ -d build/sample ]; then
  # The .dat plug-in prints the index it reads and the output library echoes
  # its log lines; only the player's report is kept.
  build/bin/lunoq-play --seconds 3 build/sample 2>/dev/null | grep -v -e '^m_pIndexInfo' -e 'AVSHOW_'
fi
echo "Built the program folder: build/bin"
