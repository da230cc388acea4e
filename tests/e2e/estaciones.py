"""Three stations: every row of the board from the accessibility bus, Ctrl+Page Down/Up from a
list, Enter on a row, runs of keyboard picks in the station chooser, and a killed player's row and
named banner."""
import os
import re
import signal
import time

from operador import (clic_en, clic_izquierdo_en, con_foco, esperar, fallar, nombre, pestana, principal, seleccionado, teclas, todos,
                      uno)

FILA = re.compile(r"(Radio \w+), (.*), (.*), (−\d+:\d\d)?, (.*), (.*)")
TITULO = "{} — Vorlix Client"


def filas(tabla):
    r = {}
    for f in todos(tabla):
        m = FILA.fullmatch(nombre(f))
        if m:
            r[m.group(1)] = m.groups()[1:]
    return r


def escenario(app):
    uno(app, "label", "● Conectado  vdemo-1.0", plazo=15)
    pestana(app, "📻 Estaciones")
    tabla = uno(app, None, "Estaciones")
    for titulo in ("Estación", "Enlace", "En el aire", "Queda", "A continuación", "Monitor"):
        uno(tabla, None, titulo)

    def todas_al_aire():
        f = filas(tabla)
        return len(f) == 3 and all(x[0] == "● Conectado  vdemo-1.0" and x[1] and x[2] for x in f.values())
    esperar(todas_al_aire, 20, f"three stations on air on the board, got {filas(tabla)}")

    def mostrada(estacion):
        return any(nombre(v) == TITULO.format(estacion) for v in todos(app, "frame"))

    # From a row of the board (a list, which keeps Ctrl+Page Down for itself otherwise).
    fila = next(f for f in todos(tabla) if nombre(f).startswith("Radio Norte, "))
    clic_izquierdo_en(fila, 20, 8)
    teclas("ctrl+Page_Down")
    esperar(lambda: mostrada("Radio Sur"), 5, "Radio Sur shown after Ctrl+Page Down")
    tab = pestana(app, "📻 Estaciones")
    esperar(lambda: seleccionado(tab), 5, "the board still the tab shown")
    teclas("ctrl+Page_Up", "ctrl+Page_Up")
    esperar(lambda: mostrada("Radio Este"), 5, "Radio Este shown after Ctrl+Page Up twice (wrapping)")

    # Enter on a row shows its station.
    fila = next(f for f in todos(tabla) if nombre(f).startswith("Radio Sur, "))
    clic_izquierdo_en(fila, 20, 8)
    teclas("Return")
    esperar(lambda: mostrada("Radio Sur"), 5, "Radio Sur shown after Enter on its row")

    # From the playlist of the player tab too.
    pestana(app, "▶ Player")
    playlist = uno(app, "list", "Playlist")
    esperar(lambda: len(todos(playlist, "list item")) == 6, 10, "Radio Sur's six tracks")
    clic_izquierdo_en(todos(playlist, "list item")[0], 60, 10)
    teclas("ctrl+Page_Down")
    esperar(lambda: mostrada("Radio Este"), 5, "Radio Este shown after Ctrl+Page Down from the playlist")
    esperar(lambda: len(todos(playlist, "list item")) == 7, 10, "Radio Este's seven tracks")
    esperar(lambda: any(con_foco(f) or any(con_foco(h) for h in todos(f)) for f in todos(playlist, "list item")), 5,
            "the focus back in the playlist")
    teclas("ctrl+Page_Down")
    esperar(lambda: mostrada("Radio Norte"), 5, "Radio Norte shown")

    # Runs of keyboard picks in the chooser, each one station on or back: every pick must land,
    # after a switch by Ctrl+Page Down and after one from the board alike.
    orden = ["Radio Norte", "Radio Sur", "Radio Este"]
    chooser = uno(app, "combo box", "Estación")

    def picks(pasos):
        for paso in pasos:
            actual = next(e for e in orden if mostrada(e))
            destino = orden[orden.index(actual) + (1 if paso == "Down" else -1)]
            clic_en(chooser)
            esperar(lambda: any(nombre(f) == destino for f in todos(app, None, destino)), 5, "the chooser's popup")
            time.sleep(0.2)
            teclas(paso, "Return")
            esperar(lambda: mostrada(destino), 5, f"{destino} picked with the keyboard from {actual}")

    teclas("ctrl+Page_Up", "ctrl+Page_Up")  # Norte → Este → Sur, then back by Ctrl+Page Down
    teclas("ctrl+Page_Down", "ctrl+Page_Down")
    esperar(lambda: mostrada("Radio Norte"), 5, "Radio Norte shown after Ctrl+Page Down")
    picks(["Down", "Down", "Up", "Up", "Down", "Down", "Up", "Up"])
    pestana(app, "📻 Estaciones")
    fila = next(f for f in todos(tabla) if nombre(f).startswith("Radio Norte, "))
    clic_izquierdo_en(fila, 20, 8)
    teclas("Return")
    esperar(lambda: mostrada("Radio Norte"), 5, "Radio Norte shown from the board")
    picks(["Down", "Down", "Up", "Up"])

    # Radio Este's player dies while Radio Norte is shown.
    os.kill(int(os.environ["ESTE_PID"]), signal.SIGKILL)
    uno(app, None, patron=r"Radio Este: Conexión con el player perdida a las \d\d:\d\d:\d\d\. Reintentando…", plazo=15)
    pestana(app, "📻 Estaciones")
    esperar(lambda: filas(tabla).get("Radio Este", ("",))[0].startswith("⚠ "), 10,
            f"Radio Este's row says its link is lost, got {filas(tabla).get('Radio Este')}")
    if not mostrada("Radio Norte"):
        fallar("the shown station changed")
    norte = filas(tabla).get("Radio Norte")
    if not norte or norte[0] != "● Conectado  vdemo-1.0":
        fallar(f"Radio Norte's row changed: {norte}")


principal(escenario)
