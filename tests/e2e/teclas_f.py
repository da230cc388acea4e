"""F1..F12 pressed with real keys with the focus in a playlist row, in the search entry and on a
board button: each fires its board button, whose jingle goes on air (the demo player's button k
holds "ID k")."""
from operador import clic_izquierdo_en, con_foco, esperar, nombre, principal, recorrer, teclas, uno


def foco_en(raiz):
    """Whether the focus is on `raiz` or inside it."""
    return any(con_foco(o) for o in recorrer(raiz))


def escenario(app):
    uno(app, "label", "● Conectado  vdemo-1.0", plazo=15)
    en_aire = uno(app, "label", desc="En el aire")

    def las_doce(donde, foco):
        for k in range(1, 13):
            esperar(lambda: foco_en(foco), 5, f"the focus {donde} before F{k}")
            teclas(f"F{k}")
            esperar(lambda: nombre(en_aire) == f"ID {k}", 10,
                    f"ID {k} on air after F{k} with the focus {donde} (on air: {nombre(en_aire)!r})")

    playlist = uno(app, "list", "Playlist")
    clic_izquierdo_en(uno(playlist, "list item", patron=r"3\. .*"), 12, 10)
    las_doce("in the playlist", playlist)

    teclas("ctrl+f")
    consulta = uno(app, "text", "Buscar:")
    las_doce("in the search entry", consulta)

    # A click on the board's last jingle puts the focus on it (and "ID 12" on air, so F1 changes it).
    teclas("alt+5")
    boton = uno(app, "push button", "ID 12")
    clic_izquierdo_en(boton, 10, 10)
    esperar(lambda: nombre(en_aire) == "ID 12", 10, "ID 12 on air after its click")
    las_doce("on a board button", boton)


principal(escenario)
