#!/bin/sh
# Lays a demo board and writes its files back with the board tool of two
# builds, one native and one of a cross tree run under qemu-user, and
# compares every file byte for byte: a big-endian build (s390x) must write
# exactly what amd64 writes.
#   tests/cross/same_files.sh build/test build/test-s390x
set -e
native=$(realpath "$1")
cross=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

session() {  # session NAME RUNNER...: the board's files as one build writes them
  out=$work/$1
  shift
  "$@" demo "$out" >/dev/null
  for f in CONFIG.1 NODE1/TNDOOR.1 DATA/LASTCALL.DAT; do
    "$@" to-json "$out/$f" >"$out/$(basename "$f").json"
    "$@" from-json "$out/$(basename "$f").json" "$out/$(basename "$f").back"
  done
  "$@" callers "$out/DATA/LASTCALL.DAT" 5 --json >"$out/callers.json"
}

session native "$native/owls-board"
session cross "$cross/emulated/owls-board"  # through qemu-user
(cd "$work/native" && find . -type f | sort) >"$work/list"
failed=0
while read -r f; do
  if cmp -s "$work/native/$f" "$work/cross/$f"; then echo "same: $f"; else echo "DIFFERS: $f"; failed=1; fi
done <"$work/list"
exit $failed
