#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the desktop integration and the manuals.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
id=io.github.velmorix.VelmorixHC2
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/velmorixhc2"
test -x "$prefix/bin/velmorixhc2-probe-sim"
test -x "$prefix/libexec/velmorixhc2/velmorixhc2-window"
test -s "$prefix/share/icons/hicolor/scalable/apps/$id.svg"
desktop-file-validate "$prefix/share/applications/$id.desktop"
grep -qx 'Exec=velmorixhc2' "$prefix/share/applications/$id.desktop"
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop"
grep -q "<id>$id</id>" "$prefix/share/metainfo/$id.metainfo.xml"
test -s "$prefix/share/man/man1/velmorixhc2.1"
test -s "$prefix/share/man/man1/velmorixhc2-probe-sim.1"
"$prefix/bin/velmorixhc2" --version | grep -q '^VelmorixHC2 '
# Everything but --headless runs the window program: the installed one is found from bin.
report=$(cd "$prefix" && "$prefix/bin/velmorixhc2" --report "$prefix/absent.csv" --out "$prefix/r.csv" 2>&1 || true)
grep -q 'cannot open' <<<"$report" || { echo "the window program was not run: $report"; exit 1; }
echo "installed and valid"
