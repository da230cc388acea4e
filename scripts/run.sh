#!/usr/bin/env bash
# Sets up, builds and starts vx-client beside the demo player on 127.0.0.1:7777 and the demo
# station's stream on a local Icecast (its URL is printed, to put in Preferences).
# Press "Connect" in the window (server localhost, port 7777, empty token).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vx_instalar "${vx_paquetes_base[@]}"

cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=OFF >/dev/null
cmake --build build-run -j"$(nproc)"

# The station's public stream: Icecast on 127.0.0.1, fed by the demo player.
source tools/icecast/icecast.sh
icecast_dir=$(mktemp -d)
ICECAST_PUERTO=${VX_ICECAST_PUERTO:-8000}
icecast_iniciar "$icecast_dir"
trap 'kill ${player:-} $ICECAST_PID 2>/dev/null || true; rm -rf "$icecast_dir"' EXIT
aire_muerto=()
[ "${VX_DEMO_AIRE_MUERTO:-1}" = 0 ] || aire_muerto=(--aire-muerto)
VX_DEMO_ICECAST_CLAVE=$ICECAST_CLAVE ./build-run/tools/demo_player/vx-demo-player --puerto "${VX_DEMO_PUERTO:-7777}" \
  --pistas "${VX_DEMO_PISTAS:-40}" --segundos "${VX_DEMO_SEGUNDOS:-40}" \
  --icecast "http://127.0.0.1:$ICECAST_PUERTO/radio.ogg" "${aire_muerto[@]}" &
player=$!
echo
echo "The demo station's stream, for Preferences (the gear, or Ctrl+comma): http://127.0.0.1:$ICECAST_PUERTO/radio.ogg"
echo
./build-run/src/vx-client
