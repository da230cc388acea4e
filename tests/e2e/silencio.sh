# Nothing is silent: every control, table cell and row of every tab has a name a screen reader
# can speak, with the demo player connected and its lists filled.
source "$(dirname "$0")/comun.sh"

iniciar_player 0
preparar_home "{\"servidor\":\"127.0.0.1\",\"puerto\":$PLAYER_PORT,\"token\":\"\",\"auto_conectar\":true,\"locale\":\"es\"}"
iniciar_cliente cliente LANG=es_ES.UTF-8 LC_ALL= LC_MESSAGES= GTK_A11Y=atspi
esperar_ventana "Vorlix Client" || fallar "no window"
operar silencio.py
