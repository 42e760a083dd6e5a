#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
set -e
packages="g++ cmake ninja-build pkg-config libgtest-dev libbenchmark-dev libvterm-dev
libtelnet-dev zlib1g-dev nlohmann-json3-dev tmux telnet util-linux"
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: install these packages first:$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends $missing
