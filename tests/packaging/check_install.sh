#!/usr/bin/env bash
# Installs a build folder into a temporary root under /usr and checks what
# lands there: exactly the files of installed-files.txt, each PNG icon a
# picture of its size, the desktop entry and the metainfo accepted by their
# validators, and the entry naming the installed program and icon.
# Usage: check_install.sh BUILD_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

DESTDIR="$root" cmake --install "$build" --prefix /usr >"$root.log" 2>&1 || { cat "$root.log"; rm -f "$root.log"; fail "cmake --install"; }
rm -f "$root.log"
(cd "$root/usr" && find . -type f -o -type l | sed 's#^\./##' | sort) >"$root/found"
grep -v -e '^#' -e '^$' "$here/installed-files.txt" | sort >"$root/wanted"
diff -u "$root/wanted" "$root/found" || fail "the installed files differ from installed-files.txt (- missing, + extra)"

[ -x "$root/usr/bin/vontaro" ] || fail "bin/vontaro is not executable"
for icon in "$root"/usr/share/icons/hicolor/*x*/apps/*.png; do
  size=$(basename "$(dirname "$(dirname "$icon")")")
  file "$icon" | grep -q "PNG image data, ${size/x/ x }," || fail "$icon is not a ${size} PNG: $(file -b "$icon")"
done

entry="$root/usr/share/applications/org.vontaro.Vontaro.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the desktop entry"
# The entry starts the installed program and names the installed icon and the
# class of the program's windows (Qt's class is the application's name).
grep -qx 'Exec=vontaro' "$entry" || fail "the entry's Exec line does not start vontaro"
grep -qx 'Icon=org.vontaro.Vontaro' "$entry" || fail "the entry's icon is not the installed one"
grep -qx 'StartupWMClass=Vontaro' "$entry" || fail "the entry's StartupWMClass is not the window's class"
for key in Name GenericName Comment; do
  grep -q "^$key\[pl\]=" "$entry" || fail "the entry has no Polish $key"
done

metainfo="$root/usr/share/metainfo/org.vontaro.Vontaro.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
grep -q '<launchable type="desktop-id">org.vontaro.Vontaro.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not name the desktop entry"
echo "The installation holds $(wc -l <"$root/found") files; the desktop entry and the metainfo validate."
