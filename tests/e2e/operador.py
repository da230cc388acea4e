"""Acting as the operator on the real vx-client through the accessibility bus (AT-SPI): finding
controls by role and name as a screen reader announces them, pressing them, reading texts.

Run with Debian's /usr/bin/python3 (python3-gi, gir1.2-atspi-2.0), inside the client's session bus.
"""
import re
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)


class Fallo(Exception):
    pass


def fallar(texto):
    raise Fallo(texto)


def esperar(condicion, plazo, que):
    """Polls `condicion` until it returns something true; that value is returned."""
    fin = time.monotonic() + plazo
    ultimo = None
    while True:
        try:
            v = condicion()
            if v:
                return v
        except Exception as e:  # an object that went away while we looked
            ultimo = e
        if time.monotonic() >= fin:
            fallar(f"timed out waiting for {que}" + (f" (last error: {ultimo})" if ultimo else ""))
        time.sleep(0.1)


def aplicacion(nombre="vx-client", plazo=20):
    def buscar():
        escritorio = Atspi.get_desktop(0)
        for i in range(escritorio.get_child_count()):
            a = escritorio.get_child_at_index(i)
            if a is not None and a.get_name() == nombre:
                return a
        return None

    return esperar(buscar, plazo, f"the application {nombre} on the accessibility bus")


def rol(o):
    return o.get_role_name()


def nombre(o):
    return o.get_name() or ""


def descripcion(o):
    return o.get_description() or ""


def visible(o):
    # GTK 4.8 does not report SHOWING; VISIBLE follows the widget's own visibility.
    return o.get_state_set().contains(Atspi.StateType.VISIBLE)


def sensible(o):
    return o.get_state_set().contains(Atspi.StateType.SENSITIVE)


def recorrer(raiz, solo_visibles=True):
    pila = [raiz]
    while pila:
        o = pila.pop()
        if o is None:
            continue
        if solo_visibles and o is not raiz and not visible(o):
            continue
        yield o
        n = o.get_child_count()
        pila.extend(o.get_child_at_index(i) for i in range(n - 1, -1, -1))


def coincide(o, r, n, d, patron):
    if r is not None and rol(o) != r:
        return False
    if n is not None and nombre(o) != n:
        return False
    if d is not None and descripcion(o) != d:
        return False
    if patron is not None and not re.fullmatch(patron, nombre(o)):
        return False
    return True


def todos(raiz, rol_=None, nombre_=None, desc=None, patron=None):
    return [o for o in recorrer(raiz) if coincide(o, rol_, nombre_, desc, patron)]


def uno(raiz, rol_=None, nombre_=None, desc=None, patron=None, plazo=10):
    que = f"{rol_ or 'any'} named {nombre_ or patron or '?'}" + (f" described {desc}" if desc else "")

    def buscar():
        for o in recorrer(raiz):
            if coincide(o, rol_, nombre_, desc, patron):
                return o
        return None

    return esperar(buscar, plazo, que)


def pulsar(o):
    accion = o.get_action_iface()
    if accion is None:
        fallar(f"{rol(o)} {nombre(o)!r} has no action")
    if not sensible(o):
        fallar(f"{rol(o)} {nombre(o)!r} is insensitive")
    accion.do_action(0)


def centro(o):
    # Without a window manager the window sits at the screen's origin, so window coordinates
    # are screen coordinates.
    e = o.get_component_iface().get_extents(Atspi.CoordType.WINDOW)
    return e.x + e.width // 2, e.y + e.height // 2


def esquina(o):
    e = o.get_component_iface().get_extents(Atspi.CoordType.WINDOW)
    return e.x, e.y


def clic_en(o):
    """A real press of the primary mouse button on the control."""
    x, y = centro(o)
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def clic_derecho(o):
    """A real press of the secondary mouse button on the control."""
    x, y = centro(o)
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "3"], check=True)


def ventanas(app):
    """The names of the application's windows (a quick look: no walk of their contents)."""
    r = []
    for i in range(app.get_child_count()):
        v = app.get_child_at_index(i)
        if v is not None and visible(v):
            r.append(nombre(v))
    return r


def clic_izquierdo_en(o, dx, dy):
    """A press of the primary button at (dx, dy) from the control's top-left corner."""
    e = o.get_component_iface().get_extents(Atspi.CoordType.WINDOW)
    subprocess.run(["xdotool", "mousemove", str(e.x + dx), str(e.y + dy), "click", "1"], check=True)


def con_foco(o):
    return o.get_state_set().contains(Atspi.StateType.FOCUSED)


def seleccionado(o):
    return o.get_state_set().contains(Atspi.StateType.SELECTED)


def clic_derecho_en(o, dx, dy):
    """A press of the secondary button at (dx, dy) from the control's top-left corner."""
    e = o.get_component_iface().get_extents(Atspi.CoordType.WINDOW)
    subprocess.run(["xdotool", "mousemove", str(e.x + dx), str(e.y + dy), "click", "3"], check=True)


def texto(o):
    t = o.get_text_iface()
    if t is None:
        fallar(f"{rol(o)} {nombre(o)!r} has no text")
    return t.get_text(0, t.get_character_count())


def escribir(o, texto):
    e = o.get_editable_text_iface()
    if e is None:
        fallar(f"{rol(o)} {nombre(o)!r} is not editable")
    e.set_text_contents(texto)


def pestana(app, titulo):
    """Selects a notebook page by its tab label."""
    tab = None
    for t in todos(app, "page tab"):
        if any(nombre(h) == titulo for h in recorrer(t)):
            tab = t
            break
    if tab is None:
        fallar(f"no tab {titulo!r}")
    sel = tab.get_parent().get_selection_iface()
    sel.select_child(tab.get_index_in_parent())
    return tab


def lineas(variable, texto):
    """The lines of the log named by an environment variable (CLIENT_LOG, PLAYER_LOG) that
    contain a text."""
    import os
    with open(os.environ[variable], encoding="utf-8", errors="replace") as f:
        return [l.rstrip("\n") for l in f if texto in l]


def ventana_detras():
    """Takes the keyboard focus away from every window and the pointer off the client's, as when
    the operator works in another program (there is no window manager to do it)."""
    import ctypes
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    pantalla = ctypes.c_void_p(x.XOpenDisplay(None))
    if not pantalla:
        fallar("no X display")
    subprocess.run(["xdotool", "mousemove", "1900", "1060"], check=True)
    x.XSetInputFocus(pantalla, 0, 0, 0)  # None, RevertToNone, CurrentTime
    x.XCloseDisplay(pantalla)  # flushes the request


def teclas(*nombres):
    subprocess.run(["xdotool", "key", *nombres], check=True)


def arrastrar(desde, hasta):
    """A real drag with the primary button, from a point to a point of the screen."""
    (x1, y1), (x2, y2) = desde, hasta

    def xd(*a):
        subprocess.run(["xdotool", *map(str, a)], check=True)

    xd("mousemove", x1, y1)
    time.sleep(0.2)
    xd("mousedown", 1)
    time.sleep(0.2)
    for i in range(1, 21):
        xd("mousemove", x1 + (x2 - x1) * i // 20, y1 + (y2 - y1) * i // 20)
        time.sleep(0.05)
    time.sleep(0.3)
    xd("mouseup", 1)


def principal(escenario):
    """Runs a scenario function with the application; exit status 1 and the reason on failure."""
    try:
        escenario(aplicacion())
    except Fallo as e:
        print(f"FAIL: {e}", file=sys.stderr)
        # A picture of the screen at the failure, kept where the test runner says.
        import os
        destino = os.environ.get("VX_E2E_CAPTURA")
        if destino:
            try:
                subprocess.run(["import", "-window", "root", destino], check=False)
                print(f"screen saved to {destino}", file=sys.stderr)
            except OSError as e:
                print(f"no screenshot: {e}", file=sys.stderr)
        sys.exit(1)
    print("ok")
