#!/bin/sh
# Installs what a build for another Debian architecture needs, when missing:
# the cross toolchain, qemu-user-static to run its tests, and the target's
# own -dev packages (multiarch).
#   tools/install-cross-deps.sh ARCH     (arm64, armhf, s390x, ...)
# A Multi-Arch: same library must be the very version installed for this
# machine, and a mirror may lack an architecture's security updates (this
# one has none for s390x): where the target has no copy of the version
# installed here, both go to the newest version the two have in common, and
# the install fails naming the package when there is none.
set -e
arch=$1
[ -n "$arch" ] || { echo "usage: $0 ARCH" >&2; exit 2; }
target="libsqlite3-dev libgtest-dev libvterm-dev zlib1g-dev libstdc++6 libssl-dev libsodium-dev"
packages="crossbuild-essential-$arch qemu-user-static"
for p in $target; do packages="$packages $p:$arch"; done
missing=""
for p in $packages; do
  dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qx installed || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: run dpkg --add-architecture $arch and install these packages first:$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
native=$(dpkg --print-architecture)
dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
apt-get update

versions() {  # versions PKG:ARCH: what the mirror has of it, newest first
  apt-cache madison "$1" | awk -F' *[|] *' '{print $2}'
}
# Every package the target's pull in (its linux-libc-dev among them).
targets=""
for p in $missing; do case $p in *:"$arch") targets="$targets $p" ;; esac; done
closure=""
[ -z "$targets" ] || closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $targets | sed -n "s/^\([a-z0-9][^ <>]*\):$arch\$/\1/p" | sort -u)
pinned=""
for p in $closure; do
  have=$(dpkg-query -W -f='${db:Status-Status} ${Multi-Arch} ${Version}' "$p:$native" 2>/dev/null) || continue
  case $have in "installed same "*) ;; *) continue ;; esac
  v=${have#installed same }
  versions "$p:$arch" | grep -qxF "$v" && continue
  common=$(versions "$p:$native" | while read -r w; do
    versions "$p:$arch" | grep -qxF "$w" && { echo "$w"; break; }
  done)
  if [ -z "$common" ]; then
    echo "install-cross-deps: $p $v is installed for $native, and no version of it is there for both $native and $arch" >&2
    exit 1
  fi
  echo "install-cross-deps: $p $v has no $arch copy on the mirror: $native and $arch both get $common"
  pinned="$pinned $p:$native=$common $p:$arch=$common"
done
apt-get install -y --no-install-recommends --allow-downgrades $pinned $missing
