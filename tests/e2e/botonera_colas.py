"""The button board and the queues against the demo player: fire a button, edit, save and reload
the board, remove a queue entry."""
from operador import (clic_derecho, escribir, esperar, fallar, lineas, nombre, principal, pestana, pulsar,
                      todos, uno)


def editar(app, boton, etiqueta):
    clic_derecho(uno(app, "push button", boton))
    dialogo = uno(app, "frame", "Editar botón")
    entrada = uno(dialogo, "text", "Etiqueta:")
    escribir(entrada, etiqueta)
    pulsar(uno(dialogo, "push button", "Aceptar"))
    esperar(lambda: not todos(app, "frame", "Editar botón"), 10, "the dialog to close")


def escenario(app):
    pulsar(uno(app, "push button", "Conectar"))
    uno(app, "label", "● Conectado  vdemo-1.0", plazo=15)
    en_aire = uno(app, "label", desc="En el aire")

    # Fire a board button: its file goes on air.
    pestana(app, "🎛 Botonera")
    pulsar(uno(app, "push button", "ID 3"))
    esperar(lambda: nombre(en_aire) == "ID 3", 10, "ID 3 on air")

    # Edit one button and save; edit another without saving; reload: the first edit stays.
    # (Other pages have buttons of the same names: these are the board's.)
    tablero = uno(app, "label", "Clic → reproducir en servidor.  Clic derecho → editar botón.").get_parent()
    editar(app, "ID 5", "Cortina")
    pulsar(uno(tablero, "push button", "💾 Guardar"))
    esperar(lambda: lineas("PLAYER_LOG", "botonera guardada: [") and "Cortina=" in lineas("PLAYER_LOG", "botonera guardada")[-1],
            10, "the board saved with the edit")
    editar(app, "ID 6", "Temporal")
    uno(app, "push button", "Temporal")
    pulsar(uno(tablero, "push button", "⟳ Cargar"))
    esperar(lambda: not todos(app, "push button", "Temporal"), 10, "the unsaved edit to go")
    uno(app, "push button", "ID 6")
    uno(app, "push button", "Cortina")

    # Stop everything (so no spot is aired meanwhile), then remove the first pending commercial.
    pestana(app, "📢 Comercios")
    pulsar(uno(app, "push button", "⏹ Stop General — detiene toda reproducción"))
    comerciales = uno(app, "list", "📢 Comerciales")

    def nombres():
        # The name labels: not the marker, the number or the removal button's symbol.
        return [nombre(l) for l in todos(comerciales, "label")
                if nombre(l) not in ("", "En el aire", "✗") and not nombre(l).isdigit()]

    antes = esperar(lambda: len(nombres()) >= 2 and nombres(), 30, "two commercials queued")
    pulsar(todos(comerciales, "push button", "Eliminar de la cola")[0])
    esperar(lambda: nombres()[:len(antes) - 1] == antes[1:], 10, f"{antes[0]} to leave the queue {antes}")


principal(escenario)
