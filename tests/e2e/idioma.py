"""Reads every name and description a screen reader would speak, in every tab and in two dialogs,
and fails on any text with letters that is not a text of the English table (read from the
program's source), so a string left untranslated in the code is heard here."""
import os
import re
import subprocess

from operador import aplicacion, descripcion, esperar, fallar, nombre, pestana, principal, recorrer, teclas, todos

FILA = re.compile(r'^\s*\{"([^"]+)", "((?:[^"\\]|\\.)*)", "((?:[^"\\]|\\.)*)", "((?:[^"\\]|\\.)*)"\},\s*$')
# Texts GTK's own widgets speak (an entry's icons, a window's buttons, the shortcuts window's search
# page, a notebook's tab list, the keys of a shortcut, a drop-down's empty value and search), which GTK
# translates itself.
DE_GTK = {"Caps Lock is on", "Show Text", "Clear entry", "Close", "Close the window", "Tab", "Tab list",
          "No Results Found", "Try a different search", "Search Results", "Search Shortcuts", "Shortcuts",
          "Show All", "_Show All", "Alt", "Ctrl", "Shift", "Delete", "Menu", "Return", "Up", "Down", "Comma",
          "Question", "Page_Down", "Page_Up", "Minimize", "Maximize", "Vorlix Client", "(None)", "Search…"}
TECLA = re.compile(r"F\d{1,2}|[A-Z]")
# What GTK gives an object without a name of its own (its class), and the application's name.
SIN_IDIOMA = re.compile(r"Gtk\w+|gtkmm__\w+|vx-client")


def tabla_inglesa():
    exactos, plantillas = set(), []
    with open(os.environ["VX_TEXTOS"], encoding="utf-8") as f:
        for linea in f:
            m = FILA.match(linea)
            if not m:
                continue
            texto = m.group(3).encode().decode("unicode_escape").encode("latin-1").decode("utf-8")
            if "{}" in texto:
                antes, despues = texto.split("{}", 1)
                plantillas.append(re.compile(re.escape(antes) + ".+" + re.escape(despues), re.S))
            else:
                exactos.add(texto)
    if len(exactos) < 150:
        fallar(f"only {len(exactos)} texts read from the table")
    return exactos, plantillas


def en_tabla(t, exactos, plantillas):
    def uno(x):
        return x in exactos or any(p.fullmatch(x) for p in plantillas)
    if uno(t):
        return True
    # A button GTK names after its own label and its window's title.
    if any(uno(t[:i]) and uno(t[i + 1:]) for i, c in enumerate(t) if c == " "):
        return True
    partes = [p for parte in t.split(" — ") for p in parte.split(", ")]
    return len(partes) > 1 and all(uno(p) or not re.search(r"[^\W\d_]", p) for p in partes)


def escenario(app):
    exactos, plantillas = tabla_inglesa()
    esperar(lambda: any(nombre(o) == "● Disconnected" for o in todos(app, "label")), 10, "the English bar")
    hablados = {}

    def oir(raiz, donde):
        for o in recorrer(raiz, solo_visibles=False):
            for t in (nombre(o), descripcion(o)):
                if t and re.search(r"[^\W\d_]", t):
                    hablados.setdefault(t, f"{o.get_role_name()} in {donde}")

    for tab in ("▶ Player", "📋 Ad schedule", "📅 Schedule", "🎛 Buttons", "📢 Ads", "📊 Reports"):
        pestana(app, tab)
        oir(app, tab)
    subprocess.run(["xdotool", "mousemove", "700", "400"], check=True)
    for tecla, titulo in (("ctrl+comma", "Preferences"), ("ctrl+question", "Keyboard shortcuts")):
        teclas(tecla)
        v = esperar(lambda: next((v for v in todos(aplicacion(), "frame") if nombre(v) == titulo), None), 10,
                    f"the window {titulo!r}")
        oir(v, titulo)
        teclas("Escape")
    if len(hablados) < 80:
        fallar(f"only {len(hablados)} texts heard: the walk did not reach the window")
    fuera = sorted(f"{t!r} ({d})" for t, d in hablados.items()
                   if not en_tabla(t, exactos, plantillas) and t not in DE_GTK and not TECLA.fullmatch(t)
                   and not SIN_IDIOMA.fullmatch(t))
    if fuera:
        fallar("not in the English table:\n  " + "\n  ".join(fuera))
    print(f"ok: {len(hablados)} texts heard, all English")


principal(escenario)
