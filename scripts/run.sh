#!/usr/bin/env bash
# Sets up, builds and starts vx-client beside the demo player on 127.0.0.1:7777.
# Press "Connect" in the window (server localhost, port 7777, empty token).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vx_instalar "${vx_paquetes_base[@]}"

cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=OFF >/dev/null
cmake --build build-run -j"$(nproc)"

./build-run/tools/demo_player/vx-demo-player --puerto "${VX_DEMO_PUERTO:-7777}" --pistas "${VX_DEMO_PISTAS:-40}" --segundos "${VX_DEMO_SEGUNDOS:-40}" &
player=$!
trap 'kill $player 2>/dev/null || true' EXIT
./build-run/src/vx-client
