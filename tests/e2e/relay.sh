# Internet mode end to end: the development relay with a local CA, the demo player registered
# there, and the client connecting through it with certificate checks on.
source "$(dirname "$0")/comun.sh"
: "${VX_RELAY:?path to vx-relay}"

bash "$(dirname "$0")/../../tools/relay/crear_certificados.sh" "$TMP/certs" >/dev/null || fallar "no certificates"
# A player of the relay's own: an ID and its key, shown once.
read -r ID CLAVE < <("$VX_RELAY" --config /dev/null --players "$TMP/players" --nuevo-player) || fallar "no new player"
grep -qF "$CLAVE" "$TMP/players" && fallar "the key is stored in the clear"
"$VX_RELAY" --config /dev/null --cert "$TMP/certs/localhost.pem" --clave "$TMP/certs/localhost.key" \
  --players "$TMP/players" --direccion 127.0.0.1 --puerto 0 >"$TMP/relay.log" 2>&1 &
PIDS+=($!)
esperar_en "$TMP/relay.log" "escuchando en" 10 || fallar "the relay did not start"
RELAY_PORT=$(sed -n 's/.*escuchando en wss:\/\/127\.0\.0\.1:\([0-9]*\)\/ws.*/\1/p' "$TMP/relay.log" | head -n1)
URL="wss://localhost:$RELAY_PORT/ws"

export SSL_CERT_FILE="$TMP/certs/ca.pem"
iniciar_player 0 --relay "$URL" --relay-id "$ID" --relay-clave "$CLAVE" --token clave
esperar_en "$PLAYER_LOG" "registrado en el relay localhost con ID=$ID" 10 || fallar "the player did not register"

preparar_home "{\"servidor\":\"127.0.0.1\",\"puerto\":1,\"token\":\"clave\",\"auto_conectar\":false,\"modo_relay\":true,\"relay_id\":\"$ID\"}"
iniciar_cliente cliente LANG=es_ES.UTF-8 LC_ALL=es_ES.UTF-8 LC_MESSAGES= GTK_A11Y=atspi VX_RELAY_URL="$URL"
esperar_ventana "Vorlix Client" || fallar "no window"
operar relay.py
esperar_en "$TMP/relay.log" "cliente enlazado con el player ID=$ID" 10 || fallar "the relay did not pair them"

# Ending the program says goodbye to the relay with a normal close, not a cut connection.
kill -TERM "$CLIENT_PID"
esperar_en "$TMP/relay.log" "el cliente del player ID=$ID se fue (cierre 1000)" 10 ||
  fallar "the relay did not see a normal close: $(grep -F 'se fue' "$TMP/relay.log")"
wait "$CLIENT_PID" || fallar "the client did not end cleanly"
grep -qF "$CLAVE" "$TMP/relay.log" "$PLAYER_LOG" && fallar "a key reached a log"
echo "ok"
