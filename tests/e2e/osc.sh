# Control surfaces over OSC, against two demo players: commands for the shown station and for a
# hidden one reach their players; wrong arguments are answered with /vx/error and send nothing; a
# sender outside the allow list is ignored; a subscriber gets the feedback, a dead player's alarm
# included.
source "$(dirname "$0")/comun.sh"

iniciar_player 0 --ordenes
NORTE=$PLAYER_PORT
NORTE_PID=$PLAYER_PID
LOG_NORTE=$PLAYER_LOG
iniciar_player 0 --ordenes
SUR=$PLAYER_PORT
LOG_SUR=$PLAYER_LOG
puerto_udp() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
OSC=$(puerto_udp)
# Debian's oscdump as a configured feedback destination, as a surface's module would be.
DUMP=$(puerto_udp)
oscdump -L "$DUMP" >"$TMP/oscdump.txt" 2>&1 &
PIDS+=("$!")
estacion() { printf '{"nombre":"%s","servidor":"127.0.0.1","puerto":%s,"token":"","auto_conectar":true}' "$1" "$2"; }
preparar_home "{\"servidor\":\"127.0.0.1\",\"puerto\":$NORTE,\"token\":\"\",\"auto_conectar\":true,\"estacion\":\"Radio Norte\",
  \"estaciones\":[$(estacion "Radio Norte" $NORTE),$(estacion "Radio Sur" $SUR)],
  \"osc_puerto\":$OSC,\"osc_permitidos\":[\"127.0.0.1\"],\"osc_destinos\":[\"127.0.0.1:$DUMP\"]}"
iniciar_cliente cliente LANG=es_ES.UTF-8 LC_ALL=es_ES.UTF-8 LC_MESSAGES=
esperar_en "$CLIENT_LOG" "OSC: escuchando en el puerto UDP $OSC" 15 || fallar "the OSC door did not open"
esperar_en "$LOG_SUR" "cliente autenticado" 15 || fallar "the hidden station did not connect"
fin=$((SECONDS + 15))
until [ "$(grep -c 'mensaje del player: BotoneraObtenida' "$CLIENT_LOG")" -ge 2 ]; do
  [ $SECONDS -lt $fin ] || fallar "no boards"
  sleep 0.1
done

enviar() { python3 "$(dirname "$0")/osc_enviar.py" "$OSC" "$@"; }
ordenes() { grep -c ': orden ' "$1" || true; }

# The shown station, as a surface sends: a key's press (1.0), its release (0.0) ignored.
enviar 127.0.0.1 /vx/play f 1
enviar 127.0.0.1 /vx/play f 0
esperar_en "$LOG_NORTE" ': orden {"tipo":"ComandoPlayer","cmd":"play"}' 5 || fallar "/vx/play did not reach the shown station"
enviar 127.0.0.1 /vx/button i 3
esperar_en "$LOG_NORTE" ': orden {"tipo":"ReproducirAhora","ruta":' 5 || fallar "/vx/button 3 did not reach it"
enviar 127.0.0.1 /vx/volume f 0.3
esperar_en "$LOG_NORTE" ': orden {"tipo":"SetVolumen","upvol":30}' 5 || fallar "/vx/volume 0.3 did not reach it"
esperar_en "$CLIENT_LOG" "botón 3 disparado (OSC)" 5 || fallar "the OSC command not logged with its origin"
# The same from Debian's oscsend.
oscsend 127.0.0.1 "$OSC" /vx/next i 1 || fallar "oscsend failed"
esperar_en "$LOG_NORTE" ': orden {"tipo":"ComandoPlayer","cmd":"siguiente"}' 5 || fallar "oscsend's /vx/next did not reach it"
# oscdump, a configured destination, hears what is on air and the time left counting down.
esperar_en "$TMP/oscdump.txt" '/vx/onair/title s' 5 || fallar "no title at the configured destination"
restantes() { sed -n 's|^.*/vx/onair/remaining f \([0-9.]*\)$|\1|p' "$TMP/oscdump.txt"; }
fin=$((SECONDS + 10))
until restantes | awk 'NR == 1 { a = $1 } { if (a - $1 >= 1) ok = 1 } END { exit !ok }'; do
  [ $SECONDS -lt $fin ] || fallar "the remaining time did not count down at oscdump: $(restantes | tail -n 5 | tr '\n' ' ')"
  sleep 0.2
done

# The hidden station by its place in the list; the window keeps showing Radio Norte.
enviar 127.0.0.1 /vx/station/2/stop_all i 1
esperar_en "$LOG_SUR" ': orden {"tipo":"StopGeneral"}' 5 || fallar "/vx/station/2/stop_all did not reach Radio Sur"

# Wrong arguments and strangers: an answer for the allowed sender, nothing for the player.
antes=$(ordenes "$LOG_NORTE")
[ "$(enviar 127.0.0.1 /vx/button s tres)" = "/vx/error /vx/button: se espera un número" ] || fallar "no /vx/error for a text"
[ "$(enviar 127.0.0.1 /vx/button i 99)" = "/vx/error no hay tal botón" ] || fallar "no /vx/error for button 99"
[ "$(enviar 127.0.0.1 /vx/rebobinar)" = "/vx/error dirección desconocida: /vx/rebobinar" ] || fallar "no /vx/error for an unknown address"
[ -z "$(enviar 127.0.0.2 /vx/stop)" ] || fallar "a sender not allowed got an answer"
# The last command, from the allowed sender: when it arrives, nothing came before it.
enviar 127.0.0.1 /vx/pause i 1
esperar_en "$LOG_NORTE" ': orden {"tipo":"ComandoPlayer","cmd":"pause"}' 5 || fallar "/vx/pause did not reach it"
[ "$(ordenes "$LOG_NORTE")" = "$((antes + 1))" ] || fallar "a refused command reached the player: $(tail -n 3 "$LOG_NORTE")"
# Feedback, to a sender that subscribed: the shown station and the hidden one, and the link-loss
# alarm when the shown station's player dies.
escuchar() { python3 "$(dirname "$0")/osc_escuchar.py" "$OSC" "$@" >"$TMP/retorno.txt" || { cat "$TMP/retorno.txt" >&2; return 1; }; }
escuchar 10 /vx/link=connected /vx/onair/title='*' /vx/onair/remaining='*' /vx/button/3/label='*' \
  /vx/station/2/link=connected /vx/station/2/onair/state='*' || fallar "no feedback on subscribing"
kill "$NORTE_PID"
escuchar 20 /vx/link=lost /vx/alarm/link=1 /vx/station/1/alarm/link=1 /vx/station/2/link=connected ||
  fallar "the link-loss alarm did not reach the surface"
echo "PASS: OSC commands and feedback"
