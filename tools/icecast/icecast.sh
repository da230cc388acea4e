# Sourced: icecast_iniciar DIR starts Debian's icecast2 on a free loopback port with a
# configuration written into DIR, and sets ICECAST_PID, ICECAST_PUERTO and ICECAST_CLAVE (the
# source password, random). Listeners get about 1.5 s behind the source (no burst on connect).
# Run as root, Icecast must change to another user, or it refuses to start.

icecast_puerto_libre() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

icecast_iniciar() {
  local dir=$1
  mkdir -p "$dir/log"
  ICECAST_PUERTO=${ICECAST_PUERTO:-$(icecast_puerto_libre)}
  ICECAST_CLAVE=${ICECAST_CLAVE:-$(head -c 18 /dev/urandom | base64 | tr -d '/+=')}
  local dueno=""
  if [ "$(id -u)" -eq 0 ]; then
    dueno="<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
    chmod 0777 "$dir/log"
    # That user must reach its log directory: the way down is made passable (not listable).
    local d
    d=$(cd "$dir" && pwd)
    while [ "$d" != "/" ]; do chmod o+x "$d"; d=$(dirname "$d"); done
  fi
  cat >"$dir/icecast.xml" <<XML
<icecast>
  <location>vx</location>
  <admin>vx@localhost</admin>
  <limits>
    <clients>50</clients>
    <sources>4</sources>
    <queue-size>524288</queue-size>
    <client-timeout>30</client-timeout>
    <header-timeout>15</header-timeout>
    <source-timeout>10</source-timeout>
    <burst-on-connect>0</burst-on-connect>
    <burst-size>0</burst-size>
  </limits>
  <authentication>
    <source-password>$ICECAST_CLAVE</source-password>
    <relay-password>$ICECAST_CLAVE-relay</relay-password>
    <admin-user>admin</admin-user>
    <admin-password>$ICECAST_CLAVE-admin</admin-password>
  </authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket>
    <port>$ICECAST_PUERTO</port>
    <bind-address>127.0.0.1</bind-address>
  </listen-socket>
  <fileserve>1</fileserve>
  <paths>
    <basedir>/usr/share/icecast2</basedir>
    <logdir>$dir/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot>
  </paths>
  <logging>
    <accesslog>access.log</accesslog>
    <errorlog>error.log</errorlog>
    <loglevel>2</loglevel>
  </logging>
  <security>
    <chroot>0</chroot>
    $dueno
  </security>
</icecast>
XML
  chmod 0644 "$dir/icecast.xml"
  icecast2 -c "$dir/icecast.xml" >"$dir/icecast.out" 2>&1 &
  ICECAST_PID=$!
  local i
  for i in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$ICECAST_PUERTO") 2>/dev/null; then return 0; fi
    kill -0 "$ICECAST_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "icecast2 did not start: $(cat "$dir/icecast.out" "$dir/log/error.log" 2>/dev/null)" >&2
  return 1
}
