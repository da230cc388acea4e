"""Subscribes to a client's OSC feedback and waits until every expected ADDRESS=VALUE has been
received (a value of * takes any): osc_escuchar.py PORT SECONDS EXPECTED... Exits 1 at the
deadline, printing what did arrive."""
import socket
import struct
import sys
import time


def cadena(s):
    b = s.encode() + b"\0"
    return b + b"\0" * (-len(b) % 4)


def leer_texto(b, i):
    fin = b.index(b"\0", i)
    return b[i:fin].decode(), (fin + 4) & ~3


def leer(b):
    direccion, i = leer_texto(b, 0)
    tipos, i = leer_texto(b, i)
    if tipos == ",s":
        return direccion, leer_texto(b, i)[0]
    if tipos == ",i":
        return direccion, str(struct.unpack(">i", b[i:i + 4])[0])
    if tipos == ",f":
        return direccion, "%g" % struct.unpack(">f", b[i:i + 4])[0]
    return direccion, tipos


puerto, plazo = int(sys.argv[1]), float(sys.argv[2])
esperado = dict(a.split("=", 1) for a in sys.argv[3:])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.sendto(cadena("/vx/subscribe") + cadena(","), ("127.0.0.1", puerto))
visto = {}
fin = time.monotonic() + plazo
while time.monotonic() < fin:
    s.settimeout(max(0.01, fin - time.monotonic()))
    try:
        direccion, valor = leer(s.recvfrom(65536)[0])
    except socket.timeout:
        break
    visto[direccion] = valor
    if all(k in visto and (v == "*" or visto[k] == v) for k, v in esperado.items()):
        sys.exit(0)
for k in sorted(visto):
    print(f"{k} {visto[k]}")
sys.exit(1)
