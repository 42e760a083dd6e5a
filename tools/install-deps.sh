#!/bin/sh
# Installs the Debian packages a make target needs, when missing:
#   tools/install-deps.sh [SET...]    release, package, test; all three when none is named
# release: the release build (make release, make demo); package: make deb;
# test: the sanitizer and fuzz builds, the tests and their oracles.
# On a machine in use, the daily apt job may hold dpkg's lock or the package
# lists': apt-get waits for dpkg's (at most LOCK_SECONDS), and the update is
# tried again, a bounded number of times.
set -e
release="g++ cmake ninja-build pkg-config nlohmann-json3-dev libsqlite3-dev libbenchmark-dev scdoc
libboost-dev libssl-dev libsodium-dev libvterm-dev"
package="dpkg-dev"
test="clang libclang-rt-14-dev libgtest-dev libvterm-dev tmux telnet groff-base lintian systemd
chromium zlib1g-dev util-linux"
lock_seconds=600
update_tries=10
update_pause=30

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
tries=1
until apt-get -o DPkg::Lock::Timeout=$lock_seconds update; do
  if [ $tries -ge $update_tries ]; then
    echo "install-deps: apt-get update failed $tries times" >&2
    exit 1
  fi
  echo "install-deps: apt-get update failed, again in $update_pause s" >&2
  tries=$((tries + 1))
  sleep $update_pause
done
apt-get -o DPkg::Lock::Timeout=$lock_seconds install -y --no-install-recommends $missing
