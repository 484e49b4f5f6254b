#!/usr/bin/env bash
# Makes docs/screenshot.png: the tool in a real window under Xvfb, right
# after a simulated bridge on 127.0.0.1 has greeted it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
dpkg-query -W -f='${Status}' imagemagick 2>/dev/null | grep -q "install ok installed" ||
  { apt-get update -qq && apt-get install -y -qq --no-install-recommends imagemagick; }
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target zq-update-tool zq-simdevice

work=$(mktemp -d)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb $tool 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work
export ZQ_FIXED_KEY_WORDS=0x01234567,0x89ABCDEF,0xFEDCBA98

(cd "$work" && exec "$OLDPWD/build/app/zq-update-tool" /m0A1B2C /v) &
tool=$!
id=$(timeout 10 xdotool search --sync --onlyvisible --pid "$tool" --all \
  --name "ZQ Update Tool for Media Converter" | head -n1)
sleep 0.5
build/tests/simdevice/zq-simdevice --port 0 --greet bridge --mac 5E:A2:9C:0A:1B:2C --once
sleep 0.5
/usr/bin/import -window "$id" docs/screenshot.png
echo "wrote docs/screenshot.png"
