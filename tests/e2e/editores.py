"""The programming editors against the demo player: edit and save an hour of the grid and a
schedule slot, switch away and back and see them reloaded, drag a search result onto each."""
import re
import time

from operador import (arrastrar, centro, clic_en, esperar, escribir, esquina, fallar, lineas, nombre, pestana, principal, pulsar,
                      teclas, todos, uno)

URL = "http://radio.ejemplo.org/stream"


def mensajes(tipo):
    return len(lineas("CLIENT_LOG", "mensaje del player: " + tipo))


def esperar_respuesta(tipo, antes):
    esperar(lambda: mensajes(tipo) > antes, 10, f"the player's {tipo}")


def elegir(combo, indice):
    """Opens a selector and picks its entry `indice` (from 0) with the keyboard; the open list
    starts on its first entry."""
    clic_en(combo)
    time.sleep(0.3)
    teclas(*(["Down"] * indice), "Return")


def guardados(texto):
    return lineas("PLAYER_LOG", texto)


def arrastrar_resultado(app, destino):
    tabla = uno(app, None, "Resultados de la búsqueda")
    x, y = esquina(tabla)
    arrastrar((x + 40, y + 45), centro(destino))


def escenario(app):
    pulsar(uno(app, "push button", "Conectar"))
    uno(app, "label", "● Conectado  vdemo-1.0", plazo=15)
    escribir(uno(app, "text", "Buscar:"), "amanecer")
    pulsar(uno(app, "push button", "🔍 Buscar"))
    esperar(lambda: re.fullmatch(r"\d+ resultados", nombre(uno(app, "label", desc="Estado de la búsqueda"))), 10,
            "search results")

    # The grid: Tuesday 00:00, an hour mark, a stream and a dragged file; saved.
    pestana(app, "📅 Parrilla")
    herramientas = uno(app, "push button", "+ Hora").get_parent()
    selectores = uno(app, "label", "Día:").get_parent()
    dia = uno(selectores, "combo box", "Día:")
    antes = mensajes("ParrillaObtenida")
    elegir(dia, 1)
    esperar_respuesta("ParrillaObtenida", antes)
    pulsar(uno(herramientas, "push button", "+ Hora"))
    pulsar(uno(herramientas, "push button", "+ URL"))
    prompt = uno(app, "frame", "URL de streaming:")
    escribir(uno(prompt, "text", "URL de streaming:"), URL)
    pulsar(uno(prompt, "push button", "Aceptar"))
    arrastrar_resultado(app, uno(app, None, "Items de Martes 00:00"))
    pulsar(uno(herramientas, "push button", "💾 Guardar"))
    linea = esperar(lambda: guardados("parrilla guardada, día 2 hora 0:"), 10, "the grid saved")[0]
    items = linea.split(": [", 1)[1]
    if not re.fullmatch(r"Hora \| " + re.escape(URL) + r" \| /musica/.*amanecer.*\.mp3\]", items, re.I):
        fallar(f"saved grid items: {items}")

    # Away to Wednesday and back: Tuesday's items come back from the player.
    antes = mensajes("ParrillaObtenida")
    elegir(dia, 2)
    esperar_respuesta("ParrillaObtenida", antes)
    antes = mensajes("ParrillaObtenida")
    elegir(dia, 1)
    esperar_respuesta("ParrillaObtenida", antes)
    pulsar(uno(herramientas, "push button", "💾 Guardar"))
    esperar(lambda: len(guardados("parrilla guardada, día 2 hora 0: [" + items)) == 2, 10,
            "the reloaded grid saved again unchanged")

    # The schedule: events at 00:00, a new entry without Sunday and a dragged file; saved.
    pestana(app, "📋 Pautaje")
    antes = mensajes("PautajeObtenido")
    pestana(app, "Eventos")
    esperar_respuesta("PautajeObtenido", antes)
    acciones = uno(app, "push button", "+ Nueva").get_parent()
    pulsar(uno(acciones, "push button", "+ Nueva"))
    dialogo = uno(app, "frame", "Nueva entrada")
    escribir(uno(dialogo, "text", "Ruta:"), "/musica/cuña.mp3")
    clic_en(uno(dialogo, "check box", "Dom"))  # GTK 4.8 gives check boxes no accessible action
    pulsar(uno(dialogo, "push button", "Aceptar"))
    arrastrar_resultado(app, uno(app, None, "Entradas de Eventos 00:00"))
    pulsar(uno(acciones, "push button", "💾 Guardar"))
    linea = esperar(lambda: guardados("pautaje guardado, eventos 0:0:"), 10, "the schedule saved")[0]
    entradas = linea.split(": [", 1)[1]
    if not re.fullmatch(r"/musica/cuña\.mp3 \(123456 -\) \| /musica/.*amanecer.*\.mp3 \(1234567 (\d{8})-\1\)\]",
                        entradas, re.I):
        fallar(f"saved schedule entries: {entradas}")

    # Away to another kind and back.
    antes = mensajes("PautajeObtenido")
    pestana(app, "Comerciales")
    esperar_respuesta("PautajeObtenido", antes)
    antes = mensajes("PautajeObtenido")
    pestana(app, "Eventos")
    esperar_respuesta("PautajeObtenido", antes)
    pulsar(uno(acciones, "push button", "💾 Guardar"))
    esperar(lambda: len(guardados("pautaje guardado, eventos 0:0: [" + entradas)) == 2, 10,
            "the reloaded schedule saved again unchanged")


principal(escenario)
