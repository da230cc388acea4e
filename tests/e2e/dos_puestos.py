"""Two desks on one demo player (dos_puestos.sh runs this once per step, FASE naming it): desk A
edits the board and Tuesday 00:00 without saving; desk B edits other buttons and the same hour and
saves; desk A saves: the board merges, the hour shows the difference, and what the player holds
at the end keeps both desks' work."""
import os
import re
import time

from operador import (clic_derecho, clic_en, escribir, esperar, fallar, lineas, nombre, pestana, principal, pulsar,
                      teclas, todos, uno)

URL = "http://b.ejemplo.org/stream"


def editar_boton(app, boton, etiqueta):
    clic_derecho(uno(app, "push button", boton))
    dialogo = uno(app, "frame", "Editar botón")
    escribir(uno(dialogo, "text", "Etiqueta:"), etiqueta)
    pulsar(uno(dialogo, "push button", "Aceptar"))
    esperar(lambda: not todos(app, "frame", "Editar botón"), 10, "the dialog to close")


def tablero(app):
    return uno(app, "label", "Clic → reproducir en servidor.  Clic derecho → editar botón.").get_parent()


def martes(app):
    """The grid on Tuesday 00:00, as the player has it."""
    pestana(app, "📅 Parrilla")
    dia = uno(uno(app, "label", "Día:").get_parent(), "combo box", "Día:")
    antes = len(lineas("CLIENT_LOG", "mensaje del player: ParrillaObtenida"))
    clic_en(dia)
    time.sleep(0.3)
    teclas("Down", "Return")
    esperar(lambda: len(lineas("CLIENT_LOG", "mensaje del player: ParrillaObtenida")) > antes, 10, "Tuesday's hour")
    return uno(app, "push button", "+ Hora").get_parent()


def botoneras():
    return lineas("PLAYER_LOG", "botonera guardada: [")


def parrillas():
    return lineas("PLAYER_LOG", "parrilla guardada, día 2 hora 0: [")


def conectar(app):
    pulsar(uno(app, "push button", "Conectar"))
    uno(app, "label", "● Conectado  vdemo-1.0", plazo=15)


def a_edita(app):
    conectar(app)
    pestana(app, "🎛 Botonera")
    editar_boton(app, "ID 1", "Desde A")
    herramientas = martes(app)
    pulsar(uno(herramientas, "push button", "+ Hora"))


def b_guarda(app):
    conectar(app)
    pestana(app, "🎛 Botonera")
    editar_boton(app, "ID 2", "Desde B")
    pulsar(uno(tablero(app), "push button", "💾 Guardar"))
    esperar(lambda: botoneras() and "Desde B=" in botoneras()[-1], 10, "desk B's board saved")
    herramientas = martes(app)
    pulsar(uno(herramientas, "push button", "+ URL"))
    prompt = uno(app, "frame", "URL de streaming:")
    escribir(uno(prompt, "text", "URL de streaming:"), URL)
    pulsar(uno(prompt, "push button", "Aceptar"))
    pulsar(uno(herramientas, "push button", "💾 Guardar"))
    esperar(lambda: parrillas() and parrillas()[-1].endswith("[" + URL + "]"), 10, "desk B's hour saved")


def a_guarda(app):
    # The board: other buttons changed on the player, so no question, and both edits reach it.
    pestana(app, "🎛 Botonera")
    antes = len(botoneras())
    pulsar(uno(tablero(app), "push button", "💾 Guardar"))
    linea = esperar(lambda: len(botoneras()) > antes and botoneras()[-1], 10, "desk A's board saved")
    if "Desde A=" not in linea or "Desde B=" not in linea:
        fallar(f"a desk's button was lost: {linea}")
    uno(tablero(app), None, "Guardado")

    # The hour: changed on the player since A loaded it; A is shown both and takes the player's,
    # then adds its item again and saves without a question.
    pestana(app, "📅 Parrilla")
    herramientas = uno(app, "push button", "+ Hora").get_parent()
    antes = len(parrillas())
    pulsar(uno(herramientas, "push button", "💾 Guardar"))
    dialogo = uno(app, "frame", "Otro puesto cambió esta lista")
    uno(dialogo, "label", "En el player ahora")
    uno(dialogo, "label", "Lo que va a guardar")
    for boton in ("Guardar el mío", "Tomar el del player", "Cancelar"):
        uno(dialogo, "push button", boton)
    if len(parrillas()) != antes:
        fallar("something was saved before the operator chose")
    pulsar(uno(dialogo, "push button", "Tomar el del player"))
    esperar(lambda: not todos(app, "frame", "Otro puesto cambió esta lista"), 10, "the dialog to close")
    pulsar(uno(herramientas, "push button", "+ Hora"))
    pulsar(uno(herramientas, "push button", "💾 Guardar"))
    linea = esperar(lambda: len(parrillas()) > antes and parrillas()[-1], 10, "desk A's hour saved")
    if not linea.endswith("[" + URL + " | Hora]"):
        fallar(f"the hour as saved: {linea}")
    if todos(app, "frame", "Otro puesto cambió esta lista"):
        fallar("a question when nothing had changed")


principal({"a-edita": a_edita, "b-guarda": b_guarda, "a-guarda": a_guarda}[os.environ["FASE"]])
