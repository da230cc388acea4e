#!/usr/bin/env bash
# Builds the three Debian packages (vx-client, vx-demo-player, vx-relay) into build-deb/ and has
# lintian review each; any error or warning fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vx_instalar "${vx_paquetes_base[@]}" "${vx_paquetes_deb[@]}"

cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=OFF >/dev/null
cmake --build build-deb -j"$(nproc)"
rm -f build-deb/*.deb
(cd build-deb && cpack -G DEB >/dev/null)
for deb in build-deb/*.deb; do
  echo "== lintian $(basename "$deb")"
  lintian --fail-on error,warning --display-info "$deb"
done
ls -1 build-deb/*.deb
