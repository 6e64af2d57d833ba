#!/usr/bin/env bash
# Installs the build into a scratch root and checks that the desktop entry and the MIME
# package are valid and that the MIME database maps *.ql to the program's type.
set -euo pipefail
build_dir=$1

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build_dir" --prefix /usr >/dev/null
usr="$root/usr"

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$usr/bin/vantrove" ] || fail "bin/vantrove not installed or not executable"

desktop="$usr/share/applications/vantrove.desktop"
[ -f "$desktop" ] || fail "desktop entry not installed"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
grep -qx 'Exec=vantrove %f' "$desktop" || fail "Exec does not pass the file as the first argument"
grep -qx 'MimeType=application/x-vantrove;' "$desktop" || fail "desktop entry lacks the MIME type"
# A standard theme icon, found by name in the user's icon theme.
grep -qx 'Icon=folder-download' "$desktop" || fail "desktop entry names no theme icon"

package="$usr/share/mime/packages/vantrove-mime.xml"
[ -f "$package" ] || fail "MIME package not installed"
xmllint --noout "$package" || fail "xmllint rejects $package"

# update-mime-database warns on standard error about anything it does not understand
# (and about a tree outside the data path, hence XDG_DATA_DIRS).
warnings=$(XDG_DATA_DIRS="$usr/share" update-mime-database "$usr/share/mime" 2>&1 >/dev/null) || fail "update-mime-database failed"
[ -z "$warnings" ] || fail "update-mime-database: $warnings"
grep -qx 'application/x-vantrove:\*\.ql' "$usr/share/mime/globs" || fail "*.ql is not mapped to application/x-vantrove"
grep -q '<comment>QueryListFile</comment>' "$usr/share/mime/application/x-vantrove.xml" \
  || fail "the type's comment is not QueryListFile"
echo "installation checks passed"
