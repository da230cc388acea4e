# Connecting to the demo player, losing it, and getting it back without the operator.
source "$(dirname "$0")/comun.sh"

iniciar_player 0
preparar_home "{\"servidor\":\"127.0.0.1\",\"puerto\":$PLAYER_PORT,\"token\":\"\",\"auto_conectar\":false}"

iniciar_cliente cliente LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES=
esperar_ventana "Vorlix Client" || fallar "no window"
sleep 1
grep -qF "barra de conexión" "$TMP/cliente.log" && fallar "the client connected by itself"

pulsar_conectar
esperar_en "$TMP/cliente.log" "barra de conexión: ● Connected  vdemo-1.0" 10 || fallar "never connected"

kill "$PLAYER_PID"
wait "$PLAYER_PID" 2>/dev/null || true
esperar_en "$TMP/cliente.log" "barra de conexión: ● Disconnected" 10 || fallar "the loss was not shown"

lineas=$(grep -cF "barra de conexión: ● Connected" "$TMP/cliente.log")
iniciar_player "$PLAYER_PORT"
fin=$((SECONDS + 20))
while [ $SECONDS -lt $fin ]; do
  [ "$(grep -cF "barra de conexión: ● Connected" "$TMP/cliente.log")" -gt "$lineas" ] && { echo "ok"; exit 0; }
  sleep 0.2
done
fallar "the link did not come back after the player restarted"
