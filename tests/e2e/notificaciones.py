"""Stands in for the desktop's notification service on the session bus (org.gtk.Notifications)
and writes each call it gets to a file, one line each: "Add <id> <title> | <body>" or
"Remove <id>"."""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """<node><interface name='org.gtk.Notifications'>
<method name='AddNotification'><arg type='s' direction='in'/><arg type='s' direction='in'/>
<arg type='a{sv}' direction='in'/></method>
<method name='RemoveNotification'><arg type='s' direction='in'/><arg type='s' direction='in'/></method>
</interface></node>"""

salida = open(sys.argv[1], "a", encoding="utf-8", buffering=1)


def llamada(conexion, remitente, ruta, interfaz, metodo, args, invocacion):
    if metodo == "AddNotification":
        _, ident, datos = args.unpack()
        salida.write(f"Add {ident} {datos.get('title', '')} | {datos.get('body', '')}\n")
    else:
        salida.write(f"Remove {args.unpack()[1]}\n")
    invocacion.return_value(None)


def adquirido(conexion, nombre):
    salida.write("listo\n")


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
info = Gio.DBusNodeInfo.new_for_xml(XML)
bus.register_object("/org/gtk/Notifications", info.interfaces[0], llamada, None, None)
Gio.bus_own_name_on_connection(bus, "org.gtk.Notifications", Gio.BusNameOwnerFlags.NONE, adquirido, None)
GLib.MainLoop().run()
