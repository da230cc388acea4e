#!/usr/bin/env bash
# packages.sh [BUILD_DIR]: builds the three Debian packages (vx-client, vx-demo-player, vx-relay)
# and has lintian review each; any error or warning fails. Without BUILD_DIR, a Release build in
# build-deb/; with one (the test command gives its main build), that build is packaged as it is,
# stripped, without compiling it again.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vx_instalar "${vx_paquetes_base[@]}" "${vx_paquetes_deb[@]}"

dir=${1:-build-deb}
if [ $# -eq 0 ]; then
  cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$dir" -j"$(nproc)"
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
for deb in "$dir"/*.deb; do
  echo "== lintian $(basename "$deb")"
  lintian --fail-on error,warning --display-info "$deb"
done
ls -1 "$dir"/*.deb
