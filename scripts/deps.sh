#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the tool
# need, where they are missing. Run as root.
set -euo pipefail
# iproute2: the real-window test brings up the loopback of its own network
# namespace (unshare and flock come with util-linux, which every system has).
# x11vnc: run.sh serves the window over VNC when there is no display; procps:
# the VNC case reads the command lines that ps shows. x11-apps: xwd, by which
# the log-list case sees what the list shows.
packages=(cmake ninja-build g++ qt6-base-dev libgtest-dev xvfb xauth xdotool x11vnc
          clang libclang-rt-14-dev iproute2 procps x11-apps)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
