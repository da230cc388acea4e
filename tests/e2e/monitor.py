"""The air monitor against the demo player streaming to a real Icecast (songs of 40 s; in the first
one the air goes silent from 0:05 to 0:17 while the player says it plays); alarms after 3 s."""
import datetime
import os
import re
import signal
import subprocess
import time

from operador import esperar, fallar, nombre, principal, pulsar, todos, uno

SILENCIO = r"Silencio en el aire desde \d\d:\d\d:\d\d"
CAIDO = r"Stream caído desde \d\d:\d\d:\d\d"
ALARMA = 3  # silencio_segundos


def aviso_de_silencio():
    """When the client logged that the dead air began (seconds since the epoch), or None."""
    with open(os.environ["CLIENT_LOG"], encoding="utf-8", errors="replace") as f:
        for linea in f:
            m = re.match(r"\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\] warning .*silencio en el aire desde", linea)
            if m:
                return datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp()
    return None


def escenario(app):
    uno(app, "label", "● Conectado  vdemo-1.0", plazo=15)
    estado = uno(app, "label", desc="Estado del monitor")
    esperar(lambda: re.fullmatch(r"En el aire · Vorbis \d+ kbit/s", nombre(estado)), 20,
            f"the stream on air with its codec and bit rate (state: {nombre(estado)!r})")
    izq, der = uno(app, "level bar", "Nivel izquierdo"), uno(app, "level bar", "Nivel derecho")

    def db(o):
        return o.get_value_iface().get_current_value()

    def banner(patron):
        return todos(app, "label", patron=patron)

    # Stopped: the air is silent, as expected, and nothing is raised.
    esperar(lambda: db(izq) <= -59, 10, f"the meters at the floor while stopped ({db(izq)})")
    time.sleep(ALARMA + 2)
    if banner(SILENCIO):
        fallar("dead air raised while the player is stopped")

    # Playing: the meters move, both channels, and the stream says what is on air.
    pulsar(uno(app, "push button", "▶ Play"))
    esperar(lambda: db(izq) > -40 and db(der) > -40, 10, f"the meters to move ({db(izq)}, {db(der)})")
    uno(app, "label", patron=r"En el stream: .+", plazo=10)

    # Dead air: raised within the set time and a second of the meters falling silent; dropped
    # once the sound is back for 2 s.
    # Timed from the start of the silent run on the meters to the client's own warning line (the
    # banner is then looked for in the tree, whose walk takes too long to time anything by).
    esperar(lambda: db(izq) <= -59, 20, "the dead air to reach the meters")
    callado = time.time()
    while not (aviso := aviso_de_silencio()):
        if time.time() > callado + ALARMA + 2:
            fallar("no dead-air warning in the client's log")
        if db(izq) > -59:
            callado = time.time()
        time.sleep(0.05)
    tarde = aviso - callado
    esperar(lambda: banner(SILENCIO), 3, "the dead-air banner")
    if tarde > ALARMA + 1:
        fallar(f"dead air raised {tarde:.1f} s after the meters fell silent")
    esperar(lambda: re.fullmatch(r"Silencio desde \d\d:\d\d:\d\d", nombre(estado)), 2, "the state line to say it")
    vuelve = esperar(lambda: db(izq) > -40 and time.monotonic(), 20, "the sound to come back")
    esperar(lambda: not banner(SILENCIO), 5, "the dead-air banner to go")
    if time.monotonic() - vuelve < 1.5:
        fallar("dead air dropped at the first peak")

    # Paused: silence, and no alarm.
    pulsar(uno(app, "push button", "⏸ Pausa"))
    esperar(lambda: db(izq) <= -59, 10, "silence while paused")
    time.sleep(ALARMA + 2)
    if banner(SILENCIO):
        fallar("dead air raised while the player is paused")

    # Icecast stops: down with its cause and countdown, and the alarm after the set time; back when
    # Icecast is.
    os.kill(int(os.environ["ICECAST_PID"]), signal.SIGTERM)
    esperar(lambda: re.fullmatch(r"Stream caído: .+ · reintento en \d+ s", nombre(estado)), 10,
            f"the stream down with its countdown (state: {nombre(estado)!r})")
    esperar(lambda: banner(CAIDO), ALARMA + 5, "the stream-down banner")
    icecast = subprocess.Popen(["icecast2", "-c", os.environ["ICECAST_CONF"]], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        esperar(lambda: nombre(estado).startswith("En el aire"), 40, f"the stream back (state: {nombre(estado)!r})")
        esperar(lambda: not banner(CAIDO), 5, "the stream-down banner to go")
    finally:
        icecast.terminate()
        icecast.wait(5)


principal(escenario)
