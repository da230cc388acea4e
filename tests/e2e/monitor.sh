# The air monitor against a real Icecast fed by the demo player: the meters move and the stream's
# title shows; dead air raises its alarm and drops it when the sound is back; a stopped or paused
# player's silence raises nothing; a stopped Icecast is "Stream caído" with its countdown and its
# alarm, until it is back.
source "$(dirname "$0")/comun.sh"
source "$(dirname "$0")/../../tools/icecast/icecast.sh"

icecast_iniciar "$TMP/icecast" || fallar "icecast2 did not start"
PIDS+=("$ICECAST_PID")
export ICECAST_PID ICECAST_CONF="$TMP/icecast/icecast.xml" VX_DEMO_ICECAST_CLAVE="$ICECAST_CLAVE"
URL="http://127.0.0.1:$ICECAST_PUERTO/radio.ogg"
iniciar_player 0 --segundos 40 --aire-muerto --icecast "$URL"
esperar_en "$PLAYER_LOG" "icecast: emitiendo en $URL" 10 || fallar "the demo player did not reach icecast"

preparar_home "{\"servidor\":\"127.0.0.1\",\"puerto\":$PLAYER_PORT,\"token\":\"\",\"auto_conectar\":true,\"locale\":\"es\",\"stream_url\":\"$URL\",\"silencio_segundos\":3}"
iniciar_cliente cliente LANG=es_ES.UTF-8 LC_ALL= LC_MESSAGES= GTK_A11Y=atspi
esperar_ventana "Vorlix Client" || fallar "no window"
operar monitor.py
grep -qF "silencio en el aire desde" "$CLIENT_LOG" || fallar "no warning line when the dead air began"
