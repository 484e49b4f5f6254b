#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool with a simulated
# device beside it on this machine (127.0.0.1), so one click on
# "update Firmware" runs a whole update without hardware. The tool's log,
# output.txt, lands in the folder the script was started from; the device's
# own lines go to a file, so that the terminal shows only the tool's.
# scripts/run-built.sh does everything after the build.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target zq-update-tool zq-simdevice

cd "$here"
exec bash "$root/scripts/run-built.sh" "$root/build/app/zq-update-tool" \
  "$root/build/tests/simdevice/zq-simdevice" "$root/build/zq-simdevice.log"
