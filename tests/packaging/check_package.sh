#!/usr/bin/env bash
# Checks a Debian package made by `cpack -G DEB`: it holds exactly the files of
# installed-files.txt under /usr, its dependencies were read from the program
# (dpkg-shlibdeps found the Qt and TagLib libraries) and name what the program
# loads by name, and its copyright file is where Debian looks for it.
# Usage: check_package.sh PACKAGE.deb
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
package=$1
fail() { echo "FAILED: $*"; exit 1; }
[ -f "$package" ] || fail "no package at $package"

listed=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | sort)
wanted=$(grep -v -e '^#' -e '^$' "$here/installed-files.txt" | sort)
diff -u <(echo "$wanted") <(echo "$listed") || fail "the package's files differ from installed-files.txt (- missing, + extra)"

[ "$(dpkg-deb -f "$package" Package)" = vontaro ] || fail "the package is not named vontaro"
depends=$(dpkg-deb -f "$package" Depends)
for needed in libqt6widgets6 libqt6multimedia6 libqt6svg6 libtag1v5 libssl3 qt6-image-formats-plugins unzip; do
  grep -q "\b$needed\b" <<<"$depends" || fail "the package does not depend on $needed (Depends: $depends)"
done
dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/share/doc/vontaro/copyright | grep -q '^Upstream-Name: Vontaro$' ||
  fail "the package's copyright file does not name Vontaro"
echo "The package $(basename "$package") holds $(wc -l <<<"$listed") files; Depends: $depends"
