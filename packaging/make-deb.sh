#!/bin/sh
# Builds the Debian package from a release build tree with Debian's own
# tools: cmake --install into a staging root, dpkg-shlibdeps for the
# run-time dependencies of the binaries, the maintainer scripts of
# packaging/maintainer/, dpkg-deb for the archive.
#   packaging/make-deb.sh BUILD_DIR OUT_DIR
set -e
build=$(realpath "$1")
out=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# A cross build's architecture is its toolchain's.
arch=$(sed -n 's/^OWLS_CROSS_ARCH:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$arch" ] || arch=$(dpkg --print-architecture)
changelog_version=$(sed -n '1s/^owls (\([^)]*\)).*/\1/p' "$here/changelog")
if [ "$version" != "$changelog_version" ]; then
  echo "make-deb: the project is $version, packaging/changelog's newest entry $changelog_version" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/owls
DESTDIR=$root cmake --install "$build" --prefix /usr --strip >/dev/null

doc=$root/usr/share/doc/owls
gzip -9n "$root"/usr/share/man/man1/*.1 "$doc/README.md"
gzip -9n <"$here/changelog" >"$doc/changelog.gz"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f ! -path "$root/usr/bin/*" ! -path "$doc/examples/*" -exec chmod 0644 {} +

# dpkg-shlibdeps reads the package's name from a debian/control.
mkdir -p "$work/debian" "$root/DEBIAN"
printf 'Source: owls\n\nPackage: owls\nArchitecture: any\n' >"$work/debian/control"
set --
for program in "$root"/usr/bin/*; do set -- "$@" "-e$program"; done
(cd "$work" && dpkg-architecture -a"$arch" -c dpkg-shlibdeps -O "$@") >"$work/substvars"
depends=$(sed -n 's/^shlibs:Depends=//p' "$work/substvars")
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" \
  -e "s/@DEPENDS@/$depends/" "$here/control" >"$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
# The maintainer scripts: the telnet door's user, its socket enabled and
# started on installation, stopped and masked on removal.
for script in postinst prerm postrm; do
  install -m 0755 "$here/maintainer/$script" "$root/DEBIAN/$script"
done

mkdir -p "$out"
dpkg-deb --root-owner-group --build "$root" "$out/owls_${version}_${arch}.deb" >/dev/null
echo "$out/owls_${version}_${arch}.deb"
