# Three stations from one window, against three demo players: the board read row by row, the keys
# that switch, and one player killed.
source "$(dirname "$0")/comun.sh"

iniciar_player 0 --sonando --pistas 5
NORTE=$PLAYER_PORT
iniciar_player 0 --sonando --pistas 6
SUR=$PLAYER_PORT
iniciar_player 0 --sonando --pistas 7
ESTE=$PLAYER_PORT
export ESTE_PID=$PLAYER_PID
estacion() { printf '{"nombre":"%s","servidor":"127.0.0.1","puerto":%s,"token":"","auto_conectar":true}' "$1" "$2"; }
preparar_home "{\"servidor\":\"127.0.0.1\",\"puerto\":$NORTE,\"token\":\"\",\"auto_conectar\":true,\"estacion\":\"Radio Norte\",
  \"estaciones\":[$(estacion "Radio Norte" $NORTE),$(estacion "Radio Sur" $SUR),$(estacion "Radio Este" $ESTE)]}"
iniciar_cliente cliente LANG=es_ES.UTF-8 LC_ALL=es_ES.UTF-8 LC_MESSAGES= GTK_A11Y=atspi
# xdotool matches the title's legacy property, which cannot hold the dash: ask the X tree instead.
fin=$((SECONDS + 15))
until xwininfo -root -tree | grep -qF '"Radio Norte — Vorlix Client"'; do
  [ $SECONDS -lt $fin ] || fallar "no window with the shown station's name"
  sleep 0.1
done
operar estaciones.py
