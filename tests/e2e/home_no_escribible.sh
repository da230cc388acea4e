# A home where nothing can be written: no icon, no cache command, the window still opens.
source "$(dirname "$0")/comun.sh"

: >"$TMP/archivo"
CLIENT_HOME="$TMP/archivo/home"   # below a regular file: every create fails, even for root
preparar_cache_falsa

iniciar_cliente cliente LANG=C LC_ALL= LC_MESSAGES=
esperar_ventana "Vorlix Client" || fallar "no window"
[ "$(head -n1 "$TMP/cliente.log")" = "[vx-client] locale = en" ] || fallar "locale line: $(head -n1 "$TMP/cliente.log")"
[ ! -e "$TMP/cache.llamadas" ] || fallar "the cache command ran with nothing written"
echo "ok"
