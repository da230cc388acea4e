# On air at a glance: the program connects by itself when asked to, shows the time left, what
# comes next and the end-of-track warning, fires the board with F1, and raises the link-loss
# banner and a desktop notification when the player goes away, both gone when it is back.
source "$(dirname "$0")/comun.sh"

/usr/bin/python3 "$(dirname "$0")/notificaciones.py" "$TMP/notificaciones" &
PIDS+=($!)
esperar_en "$TMP/notificaciones" "listo" 10 || fallar "the notification service did not start"

iniciar_player 0 --segundos 14
export PLAYER_PORT PLAYER_PID
preparar_home "{\"servidor\":\"127.0.0.1\",\"puerto\":$PLAYER_PORT,\"token\":\"\",\"auto_conectar\":true,\"locale\":\"es\"}"
iniciar_cliente cliente LANG=es_ES.UTF-8 LC_ALL= LC_MESSAGES= GTK_A11Y=atspi
esperar_ventana "Vorlix Client" || fallar "no window"
export NOTIFICACIONES="$TMP/notificaciones"
operar en_el_aire.py
