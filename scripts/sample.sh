#!/usr/bin/env bash
# Writes a sample recorder folder (several channels with GPS side data) with
# our own .dat writer, so that a newcomer has real recordings to open.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out="$build/sample"
rm -rf "$out"
"$build/bin/lunoq-datgen" --folder "$out" --files 8 --channels 4 --seconds 10
echo "Sample recorder folder: $out"
find "$out" -type f | sort | head -n 20
