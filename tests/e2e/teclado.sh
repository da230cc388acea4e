# Every action from the keyboard, against the demo player: each row of the key table pressed with
# real keys (xdotool), and what the player received, or what the window shows, checked.
source "$(dirname "$0")/comun.sh"

iniciar_player 0
preparar_home "{\"servidor\":\"127.0.0.1\",\"puerto\":$PLAYER_PORT,\"token\":\"\",\"auto_conectar\":true,\"locale\":\"es\"}"
iniciar_cliente cliente LANG=es_ES.UTF-8 LC_ALL= LC_MESSAGES= GTK_A11Y=atspi
esperar_ventana "Vorlix Client" || fallar "no window"
operar teclado.py
