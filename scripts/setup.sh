#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine: installs the packages, builds the
# program folder (build/bin), writes a sample recorder folder (build/sample)
# and plays its first group through the engine for a few seconds, headless;
# installs the user's desktop entry of the main program and, when a display
# is there, starts the main program on the sample folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release
cmake --build --preset release
if [ -x scripts/sample.sh ]; then
  bash scripts/sample.sh build
fi
if [ -x build/bin/lunoq-play ] && [ -d build/sample ]; then
  # The .dat plug-in prints the index it reads and the output library echoes
  # its log lines; only the player's report is kept.
  build/bin/lunoq-play --seconds 3 build/sample 2>/dev/null | grep -v -e '^m_pIndexInfo' -e 'AVSHOW_'
fi
# The user's desktop entry: the program folder as it is here.
program="$(pwd)/build/bin/LunoqPlayer"
if [ -x "$program" ]; then
  apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
  mkdir -p "$apps"
  cat > "$apps/lunoq-player.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=LunoqPlayer
Comment=Review in-vehicle video recordings
Exec="$program" %F
Terminal=false
Categories=AudioVideo;Player;
EOF
  if [ -n "${DISPLAY:-}" ] && [ -d build/sample ]; then
    echo "Starting LunoqPlayer on build/sample"
    nohup "$program" "$(pwd)/build/sample" > /dev/null 2>&1 &
  fi
fi
echo "Built the program folder: build/bin"
