"""The key table, pressed with real keys against the demo player. A click only puts the focus on
a row where a test needs one; every action is a key."""
import re
import subprocess

from operador import (clic_izquierdo_en, ventanas, con_foco, escribir, esperar, fallar, lineas, nombre, pestana, principal,
                      pulsar, seleccionado, teclas, texto, todos, uno)

FILA = re.compile(r"(\d+)\. (.*), (\d+:\d\d)")


def escenario(app):
    uno(app, "label", "● Conectado  vdemo-1.0", plazo=15)
    en_aire = uno(app, "label", desc="En el aire")
    playlist = uno(app, "list", "Playlist")

    def posicion(titulo):
        for f in todos(playlist, "list item"):
            m = FILA.fullmatch(nombre(f))
            if m and m.group(2) == titulo:
                return int(m.group(1))
        return None

    # Playlist: Alt+Down five times moves the focused track five places (the focus follows it
    # each time the player's new list arrives), Alt+Up one back, Delete removes it, and Ctrl+Enter
    # plays the track that then holds the focus.
    fila = uno(playlist, "list item", patron=r"3\. .*")
    titulo = FILA.fullmatch(nombre(fila)).group(2)
    clic_izquierdo_en(fila, 12, 10)
    for k in range(4, 9):
        teclas("alt+Down")
        esperar(lambda: posicion(titulo) == k, 10, f"{titulo} at {k} after Alt+Down")
    teclas("alt+Up")
    esperar(lambda: posicion(titulo) == 7, 10, f"{titulo} back at 7 after Alt+Up")
    teclas("Delete")
    esperar(lambda: posicion(titulo) is None, 10, f"{titulo} removed by Delete")
    esperar(lambda: not todos(playlist, "list item", patron=r"40\. .*"), 10, "39 tracks left")
    siguiente = FILA.fullmatch(nombre(uno(playlist, "list item", patron=r"7\. .*"))).group(2)
    teclas("ctrl+Return")
    esperar(lambda: nombre(en_aire) == siguiente, 10, f"{siguiente} on air after Ctrl+Enter")

    # Queues: Delete on the focused row removes that entry (after a general stop, so that nothing
    # airs meanwhile).
    teclas("alt+6")
    pulsar(uno(app, "push button", "⏹ Stop General — detiene toda reproducción"))
    comerciales = uno(app, "list", "📢 Comerciales")

    def nombres():
        return [nombre(f) for f in todos(comerciales, "list item")]

    antes = esperar(lambda: len(nombres()) >= 2 and nombres(), 30, "two commercials queued")
    clic_izquierdo_en(todos(comerciales, "list item")[0], 12, 10)
    teclas("Delete")
    primero = antes[0].split(". ", 1)[1]
    esperar(lambda: [n.split(". ", 1)[1] for n in nombres()][:len(antes) - 1] == [n.split(". ", 1)[1] for n in antes[1:]],
            10, f"{primero} to leave the queue")

    # Search: Ctrl+F goes to the query; the focused result's menu opens with Shift+F10 and the Menu
    # key; Ctrl+C copies its path, pasted back into the query to see it.
    subprocess.run(["xdotool", "mousemove", "700", "400"], check=True)
    teclas("ctrl+f")
    consulta = uno(app, "text", "Buscar:")
    esperar(lambda: con_foco(consulta), 5, "the query focused by Ctrl+F")
    teclas("ctrl+a")
    subprocess.run(["xdotool", "type", "amanecer"], check=True)
    teclas("Return")
    tabla = uno(app, None, "Resultados de la búsqueda")
    primera = uno(tabla, "table row", patron=r".+, \d+:\d\d, /.+")
    ruta = nombre(primera).rsplit(", ", 1)[1]
    clic_izquierdo_en(primera, 20, 10)
    for tecla in ("shift+F10", "Menu"):
        teclas(tecla)
        uno(app, "menu item", "+ Agregar al playlist", plazo=5)
        teclas("Escape")
        esperar(lambda: not todos(app, "menu item", "+ Agregar al playlist"), 5, "the menu to close")
    teclas("ctrl+c")
    teclas("ctrl+f", "ctrl+a", "ctrl+v")
    esperar(lambda: texto(consulta) == ruta, 5, f"the copied path {ruta} pasted, got {texto(consulta)!r}")

    # Tabs: Alt+1 to Alt+7.
    for i, tab in enumerate(("📻 Estaciones", "▶ Player", "📋 Pautaje", "📅 Parrilla", "🎛 Botonera", "📢 Comercios",
                             "📊 Reportes")):
        teclas(f"alt+{i + 1}")
        pagina = next(t for t in todos(app, "page tab") if any(nombre(h) == tab for h in todos(t, "label")))
        esperar(lambda: seleccionado(pagina), 5, f"the tab {tab} after Alt+{i + 1}")

    # Grid: Alt+Down and Delete on the focused item, then saved.
    teclas("alt+4")
    pulsar(uno(app, "push button", "+ Hora"))
    pulsar(uno(app, "push button", "+ URL"))
    escribir(uno(app, "text", "URL de streaming:"), "http://radio/stream")
    pulsar(uno(uno(app, "frame", "URL de streaming:"), "push button", "Aceptar"))
    esperar(lambda: "URL de streaming:" not in ventanas(app), 5, "the prompt to close")
    hora = uno(app, "table row", "1, Hora")
    clic_izquierdo_en(hora, 60, 10)
    teclas("alt+Down")
    uno(app, "table row", "2, Hora")
    uno(app, "table row", "1, http://radio/stream")
    teclas("Delete")
    esperar(lambda: not todos(app, "table row", "2, Hora"), 5, "the hour mark removed")
    herramientas = uno(app, "push button", "+ Hora").get_parent()
    pulsar(uno(herramientas, "push button", "💾 Guardar"))
    esperar(lambda: lineas("PLAYER_LOG", "parrilla guardada, día 1 hora 0: [http://radio/stream]"), 10, "the grid saved")

    # Schedule: Enter on the focused entry edits it.
    teclas("alt+3")
    acciones = uno(app, "push button", "+ Nueva").get_parent()
    pulsar(uno(acciones, "push button", "+ Nueva"))
    dialogo = uno(app, "frame", "Nueva entrada")
    escribir(uno(dialogo, "text", "Ruta:"), "/musica/cuña.mp3")
    pulsar(uno(dialogo, "push button", "Aceptar"))
    esperar(lambda: "Nueva entrada" not in ventanas(app), 5, "the dialog to close")
    entrada = uno(app, "table row", patron=r"/musica/cuña\.mp3, .*")
    clic_izquierdo_en(entrada, 60, 10)
    teclas("Return")
    editar = uno(app, "frame", "Editar entrada")
    if texto(uno(editar, "text", "Ruta:")) != "/musica/cuña.mp3":
        fallar("Enter did not edit the focused entry")
    pulsar(uno(editar, "push button", "Cancelar"))
    # Keys go to the main window again once the dialog has gone.
    esperar(lambda: "Editar entrada" not in ventanas(app), 5, "the dialog to close")

    # Ctrl+? lists the keys.
    subprocess.run(["xdotool", "mousemove", "700", "400"], check=True)
    teclas("ctrl+question")
    esperar(lambda: "Atajos de teclado" in ventanas(app), 10, f"the shortcuts window (windows: {ventanas(app)})")
    teclas("Escape")
    esperar(lambda: "Atajos de teclado" not in ventanas(app), 5, "the shortcuts window to close")


principal(escenario)
