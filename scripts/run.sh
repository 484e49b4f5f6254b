#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool with a simulated
# device beside it on this machine (127.0.0.1), so one click on
# "update Firmware" runs a whole update without hardware.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target zq-update-tool zq-simdevice

# The demo's key words; both sides must hold the same three.
export ZQ_FIXED_KEY_WORDS=${ZQ_FIXED_KEY_WORDS:-0x01234567,0x89ABCDEF,0xFEDCBA98}

build/tests/simdevice/zq-simdevice --verbose &
device=$!
trap 'kill $device 2>/dev/null; wait $device 2>/dev/null' EXIT

words=(/i127.0.0.1 /m0A1B2C /v)
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/app/zq-update-tool "${words[@]}"
else
  echo "No display found: starting the tool under Xvfb (stop it with Ctrl+C)."
  xvfb-run -a build/app/zq-update-tool "${words[@]}"
fi
