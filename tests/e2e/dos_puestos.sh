# Two desks on one demo player, each a real client on its own session bus: each edits the board
# and the same hour of the grid; nothing either saved is lost, read back from what the player got.
source "$(dirname "$0")/comun.sh"

iniciar_player 0
preparar_home "{\"servidor\":\"127.0.0.1\",\"puerto\":$PLAYER_PORT,\"token\":\"\",\"auto_conectar\":false}"
HOME_A=$CLIENT_HOME
HOME_B="$TMP/home-b"
mkdir -p "$HOME_B/.vorlix"
cp "$HOME_A/.vorlix/client_config.json" "$HOME_B/.vorlix/"

# Desk A: edits loaded, nothing saved yet.
iniciar_cliente cliente-a LANG=es_ES.UTF-8 LC_ALL=es_ES.UTF-8 LC_MESSAGES= GTK_A11Y=atspi
esperar_ventana "Vorlix Client" || fallar "no window for desk A"
export FASE=a-edita
operar dos_puestos.py

# Desk B, on a display and a session bus of its own (the program is single-instance per session,
# and the accessibility bus is found through the display): edits other buttons and the same hour,
# and saves both.
export FASE=b-guarda CLIENT_LOG="$TMP/cliente-b.log"
PYTHONPATH="$(dirname "$0")" timeout 240 bash "$(dirname "$0")/../support/pantalla_propia.sh" bash -c '
  env LANG=es_ES.UTF-8 LC_ALL=es_ES.UTF-8 LC_MESSAGES= GTK_A11Y=atspi HOME="$1" VX_LOG="vx_client::ui::ventana_principal=trace" \
    "$VX_CLIENT" >"$CLIENT_LOG" 2>&1 &
  cliente=$!
  /usr/bin/python3 "$2"
  estado=$?
  kill $cliente
  wait $cliente 2>/dev/null
  exit $estado' _ "$HOME_B" "$(dirname "$0")/dos_puestos.py" >"$TMP/operador-b.log" 2>&1 ||
  { cat "$TMP/operador-b.log" >&2; fallar "desk B's scenario failed"; }
cat "$TMP/operador-b.log"

# Desk A saves: the board merges without a question; the hour asks, and nothing is lost.
export FASE=a-guarda CLIENT_LOG="$TMP/cliente-a.log"
operar dos_puestos.py
echo "PASS: two desks, nothing lost"
