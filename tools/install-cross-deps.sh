#!/bin/sh
# Installs what a build for another Debian architecture needs, when missing:
# the cross toolchain, qemu-user-static to run its tests, and the target's
# own -dev packages (multiarch).
#   tools/install-cross-deps.sh ARCH     (arm64, armhf, s390x, ...)
# A Multi-Arch: same library must be the very version installed for this
# machine, and a mirror may lack an architecture's security updates (this
# one has none for s390x): where the target has no copy of the version
# installed here, both go to the newest version the two have in common, and
# the install fails naming the package when there is none. apt waits for
# the daily job as the native install does (tools/apt.sh).
set -e
. "$(dirname "$0")/apt.sh"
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
apt_update install-cross-deps

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
versions() {  # versions PKG:ARCH: what the mirror has of it, newest first
  apt-cache madison "$1" | awk -F' *[|] *' '{print $2}'
}
# Every package the target's pull in (its linux-libc-dev among them).
targets=""
for p in $missing; do case $p in *:"$arch") targets="$targets $p" ;; esac; done
closure=""
[ -z "$targets" ] || closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $targets | sed -n "s/^\([a-z0-9][^ <>]*\):$arch\$/\1/p" | sort -u)
pins=""
fail() {
  echo "install-cross-deps: $*" >&2
  exit 1
}
pin() {  # pin PKG:ARCH VERSION
  versions "$1" | grep -qxF "$2" || fail "$1 $2 is not on the mirror"
  case " $pins " in *" $1="*) ;; *) pins="$pins $1=$2" ;; esac
}
others=$(dpkg --print-foreign-architectures | grep -vx "$arch" || true)
for p in $closure; do
  have=$(dpkg-query -W -f='${db:Status-Status} ${Multi-Arch} ${Version}' "$p:$native" 2>/dev/null) || continue
  case $have in "installed same "*) ;; *) continue ;; esac
  v=${have#installed same }
  w=$v
  if ! versions "$p:$arch" | grep -qxF "$v"; then
    w=$(versions "$p:$native" | while read -r c; do
      if versions "$p:$arch" | grep -qxF "$c"; then echo "$c" && break; fi
    done)
    [ -n "$w" ] || fail "$p $v is installed for $native, and no version of it is there for both $native and $arch"
    echo "install-cross-deps: $p $v has no $arch copy on the mirror: it goes to $w"
    # What was built with it goes along (libc-bin, libc-dev-bin, libc6-i386 with libc6).
    source=$(dpkg-query -W -f='${source:Package}' "$p:$native")
    dpkg-query -W -f='${db:Status-Status} ${source:Package} ${Version} ${Package}:${Architecture}\n' |
      awk -v s="$source" -v v="$v" '$1 == "installed" && $2 == s && $3 == v {print $4}' >"$tmp"
    while read -r q; do pin "${q%:all}" "$w"; done <"$tmp"
  fi
  # Every copy of it, for each architecture, at one version.
  pin "$p:$arch" "$w"
  for a in $native $others; do
    dpkg-query -W -f='${db:Status-Status}' "$p:$a" 2>/dev/null | grep -qx installed && pin "$p:$a" "$w"
  done
done
rest=""
for p in $missing; do case " $pins " in *" $p="*) ;; *) rest="$rest $p" ;; esac; done
# Never a package removed to make room: a conflict left fails here.
apt-get install -o DPkg::Lock::Timeout=$lock_seconds -y --no-install-recommends --allow-downgrades \
  --no-remove $pins $rest
