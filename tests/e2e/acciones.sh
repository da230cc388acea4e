# The application's actions over the real session bus, as a script would give them: each reaches
# the demo player; a wrong parameter type and an unknown action are refused and send nothing.
source "$(dirname "$0")/comun.sh"

iniciar_player 0 --ordenes
preparar_home "{\"servidor\":\"127.0.0.1\",\"puerto\":$PLAYER_PORT,\"token\":\"\",\"auto_conectar\":true}"
iniciar_cliente cliente LANG=es_ES.UTF-8 LC_ALL=es_ES.UTF-8 LC_MESSAGES=
esperar_ventana "Vorlix Client" || fallar "no window"
esperar_en "$CLIENT_LOG" "mensaje del player: BotoneraObtenida" 15 || fallar "no board"

accion() { gapplication action com.vorlix.client "$@"; }
ordenes() { grep -c ': orden ' "$PLAYER_LOG" || true; }

for caso in 'play|{"tipo":"ComandoPlayer","cmd":"play"}' \
            'fire-button 3|{"tipo":"ReproducirAhora","ruta":' \
            'volume 30|{"tipo":"SetVolumen","upvol":30}' \
            'stop-all|{"tipo":"StopGeneral"}'; do
  args=${caso%%|*}
  esperado=${caso#*|}
  # shellcheck disable=SC2086  # the action and its parameter, as a script writes them
  accion $args || fallar "gapplication action $args failed"
  esperar_en "$PLAYER_LOG" ": orden $esperado" 5 || fallar "$args did not reach the player"
done
esperar_en "$CLIENT_LOG" "botón 3 disparado (bus de sesión)" 5 || fallar "the bus command not logged with its origin"

# Refused by GLib, nothing sent.
antes=$(ordenes)
accion fire-button "'tres'" 2>"$TMP/error.txt" && fallar "a string for fire-button was accepted"
accion no-existe 2>>"$TMP/error.txt" && fallar "an unknown action was accepted"
accion station 2>>"$TMP/error.txt" && fallar "station without its name was accepted"
grep -q . "$TMP/error.txt" || fallar "no error for the refused actions"
# A command after them, in the same order on the bus: when it arrives, nothing came before it.
accion pause || fallar "gapplication action pause failed"
esperar_en "$PLAYER_LOG" ': orden {"tipo":"ComandoPlayer","cmd":"pause"}' 5 || fallar "pause did not reach the player"
[ "$(ordenes)" = "$((antes + 1))" ] || fallar "a refused action sent something: $(tail -n 3 "$PLAYER_LOG")"
echo "PASS: actions over the session bus"
