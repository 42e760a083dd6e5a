#!/bin/sh
# Installs the Debian packages a make target needs, when missing:
#   tools/install-deps.sh [SET...]    release, package, test; all three when none is named
# release: the release build (make release, make demo); package: make deb;
# test: the sanitizer and fuzz builds, the tests and their oracles.
# On a machine in use, apt waits for the daily job (tools/apt.sh).
set -e
. "$(dirname "$0")/apt.sh"
release="g++ cmake ninja-build pkg-config nlohmann-json3-dev libsqlite3-dev libbenchmark-dev scdoc
libboost-dev libssl-dev libsodium-dev libvterm-dev"
package="dpkg-dev"
test="clang libclang-rt-14-dev libgtest-dev libvterm-dev tmux telnet groff-base lintian systemd
chromium zlib1g-dev util-linux"

[ $# -eq 0 ] && set -- release package test
packages=""
for set in "$@"; do
  case $set in
  release) packages="$packages $release" ;;
  package) packages="$packages $package" ;;
  test) packages="$packages $test" ;;
  *)
    echo "install-deps: no set $set (release, package, test)" >&2
    exit 2
    ;;
  esac
done
missing=""
native=$(dpkg --print-architecture)
for p in $packages; do
  # Only a package fully installed for this machine counts: one removed but
  # not purged, left half-installed, or there only for another architecture
  # (a cross build's), is still missing.
  dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "$p" 2>/dev/null |
    grep -qx -e "$native installed" -e "all installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: install these packages first:$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt_update install-deps
apt-get -o DPkg::Lock::Timeout=$lock_seconds install -y --no-install-recommends $missing
