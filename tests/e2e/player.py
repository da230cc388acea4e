"""The player page against the demo player: connect, see what is on air with a moving time,
drive the transport."""
import re
import time

from operador import esperar, fallar, nombre, principal, pulsar, uno

TIEMPO = re.compile(r"(\d+):(\d\d) / (\d+):(\d\d)")


def segundos(texto):
    m = TIEMPO.fullmatch(texto)
    if not m:
        fallar(f"time text {texto!r}")
    return int(m.group(1)) * 60 + int(m.group(2))


def escenario(app):
    pulsar(uno(app, "push button", "Conectar"))
    uno(app, "label", "● Conectado  vdemo-1.0", plazo=15)

    pista = uno(app, "label", desc="En el aire")
    tiempo = uno(app, "label", desc="Tiempo transcurrido y total")
    esperar(lambda: nombre(pista) not in ("", "— Sin reproducción —"), 10, "the title on air")
    primero = nombre(pista)
    if segundos(nombre(tiempo)) != 0:
        fallar(f"the demo player starts stopped, yet the time reads {nombre(tiempo)}")

    # Play: the time moves, second after second.
    pulsar(uno(app, "push button", "▶ Play"))
    t1 = esperar(lambda: segundos(nombre(tiempo)) >= 1 and segundos(nombre(tiempo)), 10, "the time to move")
    esperar(lambda: segundos(nombre(tiempo)) > t1, 10, "the time to keep moving")

    # Skip: another track goes on air.
    pulsar(uno(app, "push button", "→ Skip"))
    esperar(lambda: nombre(pista) != primero, 10, "another title after Skip")

    # Stop: back to the start, and it stays there.
    pulsar(uno(app, "push button", "⏹ Stop"))
    esperar(lambda: segundos(nombre(tiempo)) == 0, 10, "the time to return to 0:00")
    time.sleep(1.5)
    if segundos(nombre(tiempo)) != 0:
        fallar(f"the time moved after Stop: {nombre(tiempo)}")


principal(escenario)
