#!/bin/sh
# Installs what a build for another Debian architecture needs, when missing:
# the cross toolchain, qemu-user-static to run its tests, and the target's
# own -dev packages (multiarch).
#   tools/install-cross-deps.sh ARCH     (arm64, armhf, s390x, ...)
# A multiarch library must be the very version installed for the host, and
# security updates are not published for every architecture (s390x has
# none): the target's packages come from the release proper, and the host's
# kernel headers are set to the release's version too.
set -e
arch=$1
[ -n "$arch" ] || { echo "usage: $0 ARCH" >&2; exit 2; }
packages="crossbuild-essential-$arch qemu-user-static libsqlite3-dev:$arch libgtest-dev:$arch
libvterm-dev:$arch zlib1g-dev:$arch libstdc++6:$arch libssl-dev:$arch libsodium-dev:$arch"
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: run dpkg --add-architecture $arch and install these packages first:$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
apt-get update
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
headers=$(apt-cache madison linux-libc-dev | awk -v r="$release/main" '$6 == r {print $3; exit}')
apt-get install -y --no-install-recommends --allow-downgrades -t "$release" \
  "linux-libc-dev=$headers" "linux-libc-dev:$arch=$headers" $missing
