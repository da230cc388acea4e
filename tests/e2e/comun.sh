# Shared helpers for the end-to-end tests: the real vx-client and the demo player on a display.
# Each test runs on its own session bus so single-instance registration is private to it.
set -euo pipefail

: "${VX_CLIENT:?path to vx-client}"
: "${VX_DEMO_PLAYER:?path to vx-demo-player}"

if [ -z "${VX_BUS_PROPIO:-}" ]; then
  export VX_BUS_PROPIO=1
  exec dbus-run-session -- bash "$0" "$@"
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "no display: run under xvfb-run" >&2
  exit 1
fi

export GSK_RENDERER=cairo GTK_A11Y=none NO_AT_BRIDGE=1
TMP=$(mktemp -d)
PIDS=()
limpiar() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$TMP"
}
trap limpiar EXIT

fallar() {
  echo "FAIL: $*" >&2
  for f in "$TMP"/*.log; do [ -f "$f" ] && { echo "--- $f" >&2; tail -n 30 "$f" >&2; }; done
  exit 1
}

# esperar_en FILE PATTERN [SECONDS]: polls until a line of FILE matches the fixed string.
esperar_en() {
  local archivo=$1 patron=$2 plazo=${3:-10}
  local fin=$((SECONDS + plazo))
  while [ $SECONDS -lt $fin ]; do
    grep -qF -- "$patron" "$archivo" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# iniciar_player [PORT [OPTIONS...]]: starts the demo player; sets PLAYER_PID, PLAYER_PORT and
# PLAYER_LOG.
iniciar_player() {
  local puerto=${1:-0}
  local log="$TMP/player-$RANDOM.log"
  "$VX_DEMO_PLAYER" --puerto "$puerto" "${@:2}" >"$log" 2>&1 &
  PLAYER_PID=$!
  export PLAYER_LOG=$log
  PIDS+=("$PLAYER_PID")
  esperar_en "$log" "escuchando en" 10 || fallar "the demo player did not start"
  PLAYER_PORT=$(sed -n 's/.*escuchando en 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log" | head -n1)
}

# A stand-in for gtk-update-icon-cache, first on PATH, that records each call.
preparar_cache_falsa() {
  mkdir -p "$TMP/bin"
  cat >"$TMP/bin/gtk-update-icon-cache" <<EOS
#!/bin/sh
echo "\$@" >> "$TMP/cache.llamadas"
EOS
  chmod +x "$TMP/bin/gtk-update-icon-cache"
  export PATH="$TMP/bin:$PATH"
}

# iniciar_cliente LOGNAME [env...]: starts vx-client with HOME=$CLIENT_HOME; sets CLIENT_PID and
# CLIENT_LOG.
iniciar_cliente() {
  local log="$TMP/$1.log"
  export CLIENT_LOG=$log
  shift
  # Its data folder (the air's history) inside the test's home, whatever the caller's is.
  env "$@" HOME="$CLIENT_HOME" XDG_DATA_HOME="$CLIENT_HOME/.local/share" VX_LOG="vx_client::ui::ventana_principal=trace,vx_client::conexion=info,vx_client::monitor=info" \
    "$VX_CLIENT" >"$log" 2>&1 &
  CLIENT_PID=$!
  PIDS+=("$CLIENT_PID")
}

ventanas_con_titulo() { xdotool search --name "^$1\$" 2>/dev/null | wc -l; }

esperar_ventana() {
  local fin=$((SECONDS + ${2:-15}))
  while [ $SECONDS -lt $fin ]; do
    [ "$(ventanas_con_titulo "$1")" -ge 1 ] && return 0
    sleep 0.1
  done
  return 1
}

# The connect button, pressed through the application's action on the session bus.
pulsar_conectar() {
  gdbus call --session --dest com.vorlix.client --object-path /com/vorlix/client \
    --method org.gtk.Actions.Activate conectar '[]' '{}' >/dev/null
}

# preparar_home JSON: a fresh home for the client with these settings, and the stand-in cache.
preparar_home() {
  CLIENT_HOME="$TMP/home"
  mkdir -p "$CLIENT_HOME/.vorlix"
  printf '%s' "$1" >"$CLIENT_HOME/.vorlix/client_config.json"
  preparar_cache_falsa
}

# operar SCENARIO.py: acts on the client as the operator, through the accessibility bus (the
# client must have been started with GTK_A11Y=atspi).
operar() {
  local salida="$TMP/operador.log"
  if PYTHONPATH="$(dirname "$0")" timeout 240 /usr/bin/python3 "$(dirname "$0")/$1" >"$salida" 2>&1; then
    cat "$salida"
  else
    cat "$salida" >&2
    fallar "the operator's scenario $1 failed"
  fi
}
