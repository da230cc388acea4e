# Nothing is silent: every control, table cell and row of every tab has a name a screen reader
# can speak, with the demo player connected and its lists filled, the monitor's loudness row shown
# (a stream set, though nobody serves it) and a day of the air's history to open.
source "$(dirname "$0")/comun.sh"

iniciar_player 0
preparar_home "{\"servidor\":\"127.0.0.1\",\"puerto\":$PLAYER_PORT,\"token\":\"\",\"auto_conectar\":true,\"locale\":\"es\",\"stream_url\":\"http://127.0.0.1:9/radio.ogg\"}"
HISTORIAL="$CLIENT_HOME/.local/share/vx-client/aire/127%2E0%2E0%2E1"
mkdir -p "$HISTORIAL"
printf '%s\n' "hora,corto_media,corto_min,corto_max,momentanea_max,pico_real_max,correlacion_min,silencio_s,caido_s,alarmas" \
  "03:12,-16.2,-18.0,-14.9,-12.1,-1.3,0.62,41.0,0.0,+silencio" "03:13,-16.0,-17.5,-15.0,-12.0,-1.1,0.60,0.0,0.0,-silencio" \
  >"$HISTORIAL/2026-12-14.csv"
iniciar_cliente cliente LANG=es_ES.UTF-8 LC_ALL= LC_MESSAGES= GTK_A11Y=atspi
esperar_ventana "Vorlix Client" || fallar "no window"
operar silencio.py
