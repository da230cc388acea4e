"""What an operator sees at a glance, against the demo player with 14-second tracks."""
import os
import re
import signal
import subprocess
import time

from operador import esperar, fallar, nombre, principal, pulsar, rol, teclas, todos, uno, ventana_detras

PERDIDA = re.compile(r"Conexión con el player perdida a las \d\d:\d\d:\d\d\. Reintentando…")


def notificaciones():
    with open(os.environ["NOTIFICACIONES"], encoding="utf-8") as f:
        return [l.rstrip("\n") for l in f if l.startswith(("Add", "Remove"))]


def escenario(app):
    # Connected by itself: the settings ask for it.
    uno(app, "label", "● Conectado  vdemo-1.0", plazo=15)

    # The bar's entries are spoken with their names; the token as a password.
    for r, n in (("text", "Servidor:"), ("text", "Puerto:"), ("password text", "Token:")):
        uno(app, r, n)
    uno(app, "push button", "Preferencias")

    restante = uno(app, "label", desc="Tiempo restante")
    pulsar(uno(app, "push button", "▶ Play"))

    def segundos():
        m = re.fullmatch(r"\u2212(\d+):(\d\d)", nombre(restante))
        return m and int(m.group(1)) * 60 + int(m.group(2))

    antes = esperar(lambda: segundos() and segundos() <= 13 and segundos(), 10, "the time left to count down")
    esperar(lambda: (segundos() or 99) < antes, 5, "the time left to keep counting down")
    uno(app, "label", patron=r"A continuación: .+")
    # The last seconds: the warning, spoken with the label.
    uno(app, "label", desc="Fin de pista", plazo=15)

    # F1 fires the first board button, from the player's page.
    en_aire = uno(app, "label", desc="En el aire")
    subprocess.run(["xdotool", "mousemove", "300", "300"], check=True)
    teclas("F1")
    esperar(lambda: nombre(en_aire) == "ID 1", 10, "ID 1 on air after F1")

    # The player goes away with the window in the background: the banner, as an alert, and one
    # notification.
    ventana_detras()
    time.sleep(0.5)
    os.kill(int(os.environ["PLAYER_PID"]), signal.SIGTERM)
    banner = uno(app, "label", patron=PERDIDA.pattern, plazo=10)
    if rol(banner.get_parent()) not in ("notification", "alert"):
        fallar(f"the banner is a {rol(banner.get_parent())}, not an alert")
    esperar(lambda: any(l.startswith("Add enlace-perdido Conexión con el player perdida | ") for l in notificaciones()),
            10, f"a desktop notification, got {notificaciones()}")

    # The player is back: the link comes back by itself, and both go.
    jugador = subprocess.Popen([os.environ["VX_DEMO_PLAYER"], "--puerto", os.environ["PLAYER_PORT"]],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        uno(app, "label", "● Conectado  vdemo-1.0", plazo=20)
        esperar(lambda: not todos(app, "label", patron=PERDIDA.pattern), 10, "the banner to go")
        esperar(lambda: "Remove enlace-perdido" in notificaciones(), 10, "the notification to be withdrawn")
        if len([l for l in notificaciones() if l.startswith("Add")]) != 1:
            fallar(f"one loss, one notification: {notificaciones()}")
    finally:
        jugador.terminate()
        jugador.wait()


principal(escenario)
