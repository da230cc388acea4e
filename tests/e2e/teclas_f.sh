# The cartwall's F1..F12 from wherever the operator's focus is: a playlist row, the search entry, a
# board button (GTK's paned keeps F6 and F8 for itself unless the window takes them first).
source "$(dirname "$0")/comun.sh"

iniciar_player 0
preparar_home "{\"servidor\":\"127.0.0.1\",\"puerto\":$PLAYER_PORT,\"token\":\"\",\"auto_conectar\":true,\"locale\":\"es\"}"
iniciar_cliente cliente LANG=es_ES.UTF-8 LC_ALL= LC_MESSAGES= GTK_A11Y=atspi
esperar_ventana "Vorlix Client" || fallar "no window"
operar teclas_f.py
