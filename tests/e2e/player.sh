# The player page driven as an operator would, through the accessibility bus.
source "$(dirname "$0")/comun.sh"

iniciar_player 0
preparar_home "{\"servidor\":\"127.0.0.1\",\"puerto\":$PLAYER_PORT,\"token\":\"\",\"auto_conectar\":false}"
iniciar_cliente cliente LANG=es_ES.UTF-8 LC_ALL=es_ES.UTF-8 LC_MESSAGES= GTK_A11Y=atspi
esperar_ventana "Vorlix Client" || fallar "no window"
operar player.py
