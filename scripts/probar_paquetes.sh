#!/usr/bin/env bash
# probar_paquetes.sh [BUILD_DIR]: installs the packages of BUILD_DIR (build-deb/ by default) on
# this machine, checks what they hold, and starts the installed client once under Xvfb against the
# installed demo player. Run by test.sh after packages.sh; needs root (or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-deb}
como=()
[ "$(id -u)" -eq 0 ] || como=(sudo)
"${como[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  ./"$dir"/vx-client_*.deb ./"$dir"/vx-demo-player_*.deb ./"$dir"/vx-relay_*.deb >/dev/null

fallar() { echo "FAIL: $*" >&2; exit 1; }
contiene() {
  local paquete=$1; shift
  for f in "$@"; do dpkg -L "$paquete" | grep -qx "$f" || fallar "$paquete does not install $f"; done
}
contiene vx-client /usr/bin/vx-client /usr/share/applications/com.vorlix.client.desktop \
  /usr/share/metainfo/com.vorlix.client.metainfo.xml /usr/share/icons/hicolor/scalable/apps/vx-client.svg \
  /usr/share/icons/hicolor/512x512/apps/vx-client.png /usr/share/man/man1/vx-client.1.gz /usr/share/doc/vx-client/copyright
contiene vx-demo-player /usr/bin/vx-demo-player /usr/share/man/man1/vx-demo-player.1.gz
contiene vx-relay /usr/bin/vx-relay /etc/vx-relay/vx-relay.conf /lib/systemd/system/vx-relay.service \
  /lib/systemd/system/vx-relay@.service \
  /usr/share/man/man8/vx-relay.8.gz
dpkg-query -W -f='${Conffiles}\n' vx-relay | grep -q /etc/vx-relay/vx-relay.conf || fallar "vx-relay.conf is not a conffile"

# The relay's user and files: readable by the service, writable only by root.
getent passwd vx-relay >/dev/null || fallar "no vx-relay user"
[ "$(stat -c '%U:%G %a' /etc/vx-relay)" = "root:vx-relay 750" ] || fallar "/etc/vx-relay: $(stat -c '%U:%G %a' /etc/vx-relay)"
[ "$(stat -c '%U:%G %a' /etc/vx-relay/players)" = "root:vx-relay 640" ] || fallar "players: $(stat -c '%U:%G %a' /etc/vx-relay/players)"
/usr/bin/vx-relay --help >/dev/null || fallar "vx-relay --help"

# The installed client, connected by itself to the installed demo player.
tmp=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$tmp"' EXIT
/usr/bin/vx-demo-player --puerto 0 >"$tmp/player.log" 2>&1 &
for _ in $(seq 100); do grep -q "escuchando en" "$tmp/player.log" && break; sleep 0.1; done
puerto=$(sed -n 's/.*escuchando en 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/player.log" | head -n1)
[ -n "$puerto" ] || fallar "the installed demo player did not start"
mkdir -p "$tmp/home/.vorlix"
printf '{"servidor":"127.0.0.1","puerto":%s,"token":"","auto_conectar":true,"locale":"en"}' "$puerto" \
  >"$tmp/home/.vorlix/client_config.json"
HOME="$tmp/home" VX_LOG=vx_client::ui::ventana_principal=debug GSK_RENDERER=cairo \
  timeout 60 xvfb-run -a dbus-run-session -- bash -c '
    /usr/bin/vx-client >"$0/cliente.log" 2>&1 &
    for _ in $(seq 200); do grep -q "barra de conexión: ● Connected  vdemo-1.0" "$0/cliente.log" && exit 0; sleep 0.1; done
    exit 1' "$tmp" || { cat "$tmp/cliente.log" >&2; fallar "the installed client did not connect to the installed demo player"; }
echo "packages installed and working"
