"""Walks the accessibility tree of every tab, and of the dialogs, and fails on any control, table
cell or row a screen reader would announce without a name (or by a class name)."""
import re
import subprocess
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from operador import (aplicacion, clic_en, escribir, esperar, fallar, nombre, pestana, principal, pulsar, recorrer,
                      rol, teclas, todos, uno)

ROLES = {"push button", "toggle button", "check box", "radio button", "text", "password text", "spin button",
         "slider", "combo box", "table cell", "table row", "list item", "menu item", "page tab", "table",
         "tree table", "list", "table column header"}
SIN_NOMBRE = re.compile(r"|Gtk\w+|gtkmm__\w+")


def camino(o):
    partes = []
    while o is not None and len(partes) < 5:
        partes.append(f"{rol(o)} {nombre(o)[:30]!r}")
        o = o.get_parent()
    return " < ".join(partes)


def mudos(raiz):
    return [camino(o) for o in recorrer(raiz) if rol(o) in ROLES and SIN_NOMBRE.fullmatch(nombre(o))]


def ventana(titulo):
    return esperar(lambda: next((v for v in todos(aplicacion(), "frame") if nombre(v) == titulo), None), 10,
                   f"the window {titulo!r}")


def cerrada(titulo):
    """Waits until no X window has that title (cheaper than walking the accessibility tree)."""
    esperar(lambda: not subprocess.run(["xdotool", "search", "--name", f"^{titulo}$"], capture_output=True).stdout.strip(),
            10, f"the window {titulo!r} to close")


def presionado(o):
    return o.get_state_set().contains(Atspi.StateType.PRESSED)


def escenario(app):
    uno(app, "label", "● Conectado  vdemo-1.0", plazo=15)
    escribir(uno(app, "text", "Buscar:"), "amanecer")
    pulsar(uno(app, "push button", "🔍 Buscar"))
    esperar(lambda: re.fullmatch(r"\d+ resultados", nombre(uno(app, "label", desc="Estado de la búsqueda"))), 10,
            "search results")
    hallados = []
    for tab in ("▶ Player", "📋 Pautaje", "📅 Parrilla", "🎛 Botonera", "📢 Comercios", "📊 Reportes"):
        pestana(app, tab)
        if tab == "📅 Parrilla":
            pulsar(uno(app, "push button", "+ Hora"))
            uno(app, "table row", patron=r"1, Hora")
        elif tab == "📋 Pautaje":
            pulsar(uno(app, "push button", "+ Nueva"))
            dialogo = ventana("Nueva entrada")
            hallados += mudos(dialogo)
            escribir(uno(dialogo, "text", "Ruta:"), "/musica/x.mp3")
            pulsar(uno(dialogo, "push button", "Aceptar"))
            uno(app, "table row", patron=r"/musica/x\.mp3, .*")
        elif tab == "📊 Reportes":
            fila = uno(app, "label", "Reporte:").get_parent()
            pulsar(uno(fila, "push button", "⟳ Cargar"))
            esperar(lambda: re.fullmatch(r"\d+ líneas", nombre(uno(app, "label", desc="Estado del reporte"))), 10,
                    "the report")
    # Every page's widgets are on the bus whichever page is shown: one walk reads them all.
    hallados += mudos(app)

    # The dialogs the keys open: the preferences and the list of keys.
    subprocess.run(["xdotool", "mousemove", "700", "400"], check=True)
    teclas("ctrl+comma")
    hallados += mudos(ventana("Preferencias"))
    teclas("Escape")
    cerrada("Preferencias")
    teclas("ctrl+question")
    hallados += mudos(ventana("Atajos de teclado"))
    teclas("Escape")
    cerrada("Atajos de teclado")

    # The air's history, opened as a script would, as a graph and as a table.
    subprocess.run(["gapplication", "action", "com.vorlix.client", "air-history"], check=True)
    historial = ventana("Historial del aire — 127.0.0.1")
    hallados += mudos(historial)
    # GTK 4.8 gives a toggle the button role, and its action does not toggle it: a click does
    # (the window is alone at the screen's origin now). Clicked again only while it is not pressed.
    boton = uno(historial, "push button", "Ver como tabla")
    esperar(lambda: presionado(boton) or clic_en(boton) or time.sleep(2), 20, "the table switched on")
    # The newest day is shown: the seeded one, or today's if the client has written a minute.
    uno(historial, "table row", patron=r"\d\d:\d\d, .*")
    hallados += mudos(historial)

    if hallados:
        fallar("without a name a screen reader can speak:\n  " + "\n  ".join(sorted(set(hallados))))


principal(escenario)
