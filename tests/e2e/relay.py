"""Internet mode: connect through the relay and drive the player."""
import re

from operador import esperar, nombre, principal, pulsar, uno

TIEMPO = re.compile(r"(\d+):(\d\d) / \d+:\d\d")


def escenario(app):
    pulsar(uno(app, "push button", "Conectar"))
    uno(app, "label", "● Conectado  vdemo-1.0 🌐", plazo=20)
    uno(app, "label", "Remoto desde Internet")
    tiempo = uno(app, "label", desc="Tiempo transcurrido y total")
    pulsar(uno(app, "push button", "▶ Play"))

    def segundos():
        m = TIEMPO.fullmatch(nombre(tiempo))
        return m and int(m.group(1)) * 60 + int(m.group(2))

    esperar(lambda: (segundos() or 0) >= 2, 10, "the time to move through the relay")


principal(escenario)
