"""Sends one OSC message over UDP from a given source address and prints any /vx/error answer
that comes back within a second: osc_enviar.py PORT SOURCE PATH [TYPE VALUE]..."""
import socket
import struct
import sys


def cadena(s):
    b = s.encode() + b"\0"
    return b + b"\0" * (-len(b) % 4)


def mensaje(ruta, args):
    tipos, datos = ",", b""
    for tipo, valor in args:
        tipos += tipo
        datos += struct.pack(">i", int(valor)) if tipo == "i" else struct.pack(">f", float(valor)) if tipo == "f" else cadena(valor)
    return cadena(ruta) + cadena(tipos) + datos


def leer_texto(b, i):
    fin = b.index(b"\0", i)
    return b[i:fin].decode(), (fin + 4) & ~3


puerto, origen, ruta = int(sys.argv[1]), sys.argv[2], sys.argv[3]
args = list(zip(sys.argv[4::2], sys.argv[5::2]))
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((origen, 0))
s.settimeout(1.0)
s.sendto(mensaje(ruta, args), ("127.0.0.1", puerto))
try:
    respuesta, _ = s.recvfrom(65536)
    direccion, i = leer_texto(respuesta, 0)
    _, i = leer_texto(respuesta, i)
    texto, _ = leer_texto(respuesta, i)
    print(f"{direccion} {texto}")
except socket.timeout:
    pass
