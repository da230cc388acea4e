"""Loudness, a dead right channel and inverted phase, against the demo player streaming to a real
Icecast (songs of 30 s; in the first the right channel is silent from 0:05 to 0:17, in the second
it is inverted over the same stretch); alarms after 3 s."""
import datetime
import os
import re
import time

from operador import descripcion, esperar, fallar, nombre, principal, pulsar, todos, uno

ALARMA = 3  # silencio_segundos
CANAL = r"Canal derecho en silencio desde \d\d:\d\d:\d\d"
FASE = r"Fase invertida desde \d\d:\d\d:\d\d"


def aviso(que):
    """When the client logged that alarm `que` began (seconds since the epoch), or None."""
    with open(os.environ["CLIENT_LOG"], encoding="utf-8", errors="replace") as f:
        for linea in f:
            m = re.match(r"\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\] warning .*" + que + " desde", linea)
            if m:
                return datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp()
    return None


def escenario(app):
    uno(app, "label", "● Conectado  vdemo-1.0", plazo=15)
    der = uno(app, "level bar", "Nivel derecho", plazo=20)
    corto = uno(app, "label", desc="Sonoridad a corto plazo")
    fase = uno(app, "label", desc="Correlación de fase")

    def db(o):
        return o.get_value_iface().get_current_value()

    def banner(patron):
        return todos(app, "label", patron=patron)

    def correlacion():
        m = re.fullmatch(r"([+−]?)(\d),(\d\d)", nombre(fase))
        if not m:
            return None
        v = int(m.group(2)) + int(m.group(3)) / 100
        return -v if m.group(1) == "−" else v

    pulsar(uno(app, "push button", "▶ Play"))
    # The short-term loudness of the chord, and both channels alike.
    esperar(lambda: re.fullmatch(r"−\d+,\d LUFS", nombre(corto)), 15, f"a loudness figure ({nombre(corto)!r})")
    esperar(lambda: (correlacion() or 0) > 0.9, 10, f"a correlation near +1 ({nombre(fase)!r})")

    # The right channel silent: from the meter falling silent to the client's warning line.
    esperar(lambda: db(der) <= -59, 20, "the right meter to fall silent")
    callado = time.time()
    while not (cuando := aviso("canal derecho en silencio")):
        if time.time() > callado + ALARMA + 2:
            fallar("no dead-channel warning in the client's log")
        if db(der) > -59:
            callado = time.time()
        time.sleep(0.05)
    if cuando - callado > ALARMA + 1:
        fallar(f"the dead channel raised {cuando - callado:.1f} s after the meter fell silent")
    esperar(lambda: banner(CANAL), 3, "the dead-channel banner")
    if banner(r"Silencio en el aire desde .*"):
        fallar("one channel silent raised dead air")
    esperar(lambda: db(der) > -40, 20, "the right channel back")
    esperar(lambda: not banner(CANAL), 5, "the dead-channel banner to go")

    # The right channel inverted: from the first negative correlation to the warning line.
    esperar(lambda: (correlacion() or 0) < -0.5, 30, f"the correlation to go negative ({nombre(fase)!r})")
    invertido = time.time()
    while not (cuando := aviso("fase invertida")):
        if time.time() > invertido + ALARMA + 2:
            fallar("no inverted-phase warning in the client's log")
        time.sleep(0.05)
    if cuando - invertido > ALARMA + 1:
        fallar(f"inverted phase raised {cuando - invertido:.1f} s after the correlation went negative")
    esperar(lambda: banner(FASE), 3, "the phase banner")
    esperar(lambda: (correlacion() or 0) > 0.5, 20, "the phase right again")
    esperar(lambda: not banner(FASE), 5, "the phase banner to go")


principal(escenario)
