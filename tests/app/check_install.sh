#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the desktop integration.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/velmorixhc2"
test -s "$prefix/share/icons/hicolor/scalable/apps/velmorixhc2.svg"
desktop-file-validate "$prefix/share/applications/velmorixhc2.desktop"
grep -qx 'Exec=velmorixhc2' "$prefix/share/applications/velmorixhc2.desktop"
"$prefix/bin/velmorixhc2" --version | grep -q '^VelmorixHC2 '
echo "installed and valid"
