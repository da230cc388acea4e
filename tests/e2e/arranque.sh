# Start-up: locale line, icon files, cache command, window title, single instance.
source "$(dirname "$0")/comun.sh"

preparar_home '{"servidor":"127.0.0.1","puerto":7777,"token":"","auto_conectar":false,"locale":"pt"}'

iniciar_cliente primero LANG=es_ES.UTF-8 LC_ALL= LC_MESSAGES=
esperar_ventana "Vorlix Client" || fallar "no window titled Vorlix Client"
[ "$(head -n1 "$TMP/primero.log")" = "[vx-client] locale = pt" ] || fallar "locale line: $(head -n1 "$TMP/primero.log")"

base="$CLIENT_HOME/.local/share/icons/hicolor"
for f in 48x48/apps/vx-client.png 256x256/apps/vx-client.png scalable/apps/vx-client.svg; do
  [ -s "$base/$f" ] || fallar "icon file missing: $f"
done
[ "$(cat "$TMP/cache.llamadas")" = "-f -t $base" ] || fallar "cache command: $(cat "$TMP/cache.llamadas" 2>/dev/null)"

# A second start presents the first instance and leaves.
env HOME="$CLIENT_HOME" timeout 10 "$VX_CLIENT" >"$TMP/segundo.log" 2>&1 || fallar "second start did not end cleanly"
esperar_en "$TMP/primero.log" "activación: se presenta la ventana existente" 5 || fallar "the first instance was not activated"
[ "$(ventanas_con_titulo "Vorlix Client")" -eq 1 ] || fallar "more than one main window"
kill -0 "$CLIENT_PID" || fallar "the first instance died"
echo "ok"
