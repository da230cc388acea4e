# Loudness and the channel alarms against a real Icecast fed by the demo player: the loudness row
# reads a figure in LUFS and a correlation near +1 while it plays; the right channel silent raises
# "Canal derecho en silencio" within the set time and a second of the meter showing it, and drops
# it when the sound is back; the right channel inverted raises "Fase invertida" the same way.
source "$(dirname "$0")/comun.sh"
source "$(dirname "$0")/../../tools/icecast/icecast.sh"

icecast_iniciar "$TMP/icecast" || fallar "icecast2 did not start"
PIDS+=("$ICECAST_PID")
export VX_DEMO_ICECAST_CLAVE="$ICECAST_CLAVE"
URL="http://127.0.0.1:$ICECAST_PUERTO/radio.ogg"
iniciar_player 0 --segundos 30 --canal-averiado --icecast "$URL"
esperar_en "$PLAYER_LOG" "icecast: emitiendo en $URL" 10 || fallar "the demo player did not reach icecast"

preparar_home "{\"servidor\":\"127.0.0.1\",\"puerto\":$PLAYER_PORT,\"token\":\"\",\"auto_conectar\":true,\"locale\":\"es\",\"stream_url\":\"$URL\",\"silencio_segundos\":3}"
iniciar_cliente cliente LANG=es_ES.UTF-8 LC_ALL= LC_MESSAGES= GTK_A11Y=atspi
esperar_ventana "Vorlix Client" || fallar "no window"
operar sonoridad.py
