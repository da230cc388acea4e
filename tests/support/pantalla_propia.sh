#!/usr/bin/env bash
# pantalla_propia.sh COMMAND [ARGS...]: runs COMMAND on an X display and a session bus of its own,
# so that tests with windows can run side by side. Xvfb picks a free display number itself
# (-displayfd), which no two launchers can both take; the bus makes single-instance
# registration and the accessibility bus private to the test. Exits with COMMAND's status.
set -uo pipefail

dir=$(mktemp -d "${TMPDIR:-/tmp}/vx-pantalla.XXXXXX") || exit 1
xvfb=0
terminar() {
  if [ "$xvfb" -gt 0 ]; then
    kill "$xvfb" 2>/dev/null
    # An X server that does not end on TERM within 5 s is killed: the test's result is in.
    for _ in $(seq 100); do
      kill -0 "$xvfb" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap terminar EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# 1920x1080: the window's default size is checked by the GUI tests.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$dir/pantalla" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 1000); do
  [ -s "$dir/pantalla" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.01
done
numero=$(head -n1 "$dir/pantalla" 2>/dev/null)
if [ -z "$numero" ]; then
  echo "pantalla_propia: Xvfb did not start" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$numero"
# The end-to-end scripts open a bus of their own only when they have none of their own yet.
export VX_BUS_PROPIO=1
dbus-run-session -- "$@"
