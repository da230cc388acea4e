"""The library search and the reports against the demo player: search, add a result to the
playlist through the result's menu, load a report."""
import re

from operador import (clic_derecho_en, escribir, esperar, fallar, nombre, pestana, principal, pulsar,
                      texto, todos, uno)


def escenario(app):
    pulsar(uno(app, "push button", "Conectar"))
    uno(app, "label", "● Conectado  vdemo-1.0", plazo=15)
    playlist = uno(app, "list", "Playlist")
    esperar(lambda: todos(playlist, "label", "40"), 10, "the 40 tracks of the playlist")

    # Search.
    escribir(uno(app, "text", "Buscar:"), "amanecer")
    pulsar(uno(app, "push button", "🔍 Buscar"))
    estado = uno(app, "label", desc="Estado de la búsqueda")
    esperar(lambda: re.fullmatch(r"\d+ resultados", nombre(estado)), 10, "the results count")
    tabla = uno(app, None, "Resultados de la búsqueda")
    for titulo in ("Nombre", "Duración", "Ruta"):
        uno(tabla, None, titulo)

    # The first result's menu: add it to the playlist.
    clic_derecho_en(tabla, 40, 45)
    pulsar(uno(app, "menu item", "+ Agregar al playlist"))
    esperar(lambda: todos(playlist, "label", "41"), 10, "a 41st track in the playlist")

    # A report.
    pestana(app, "📊 Reportes")
    # The load button beside the report kind (the board has one of the same name).
    fila = uno(app, "label", "Reporte:").get_parent()
    pulsar(uno(fila, "push button", "⟳ Cargar"))
    info = uno(app, "label", desc="Estado del reporte")
    esperar(lambda: re.fullmatch(r"\d+ líneas", nombre(info)), 10, "the report's line count")
    if not texto(uno(app, "text", "Reporte")).startswith("Audios emitidos el "):
        fallar("the report shown is not the aired-audio report")


principal(escenario)
