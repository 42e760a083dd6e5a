#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
set -e
packages="g++ clang libclang-rt-14-dev cmake ninja-build pkg-config libgtest-dev libbenchmark-dev
libvterm-dev nlohmann-json3-dev libsqlite3-dev libboost-dev libssl-dev libsodium-dev
tmux telnet scdoc groff-base dpkg-dev lintian systemd
chromium
zlib1g-dev util-linux"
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
