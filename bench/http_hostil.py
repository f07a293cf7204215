#!/usr/bin/env python3
"""Sends a table of hostile requests to the apps server (bad Basic headers, broken
escapes, raw bytes, huge query and headers, a 1 MB body, bodies declared and not
sent, cut-off requests, 48 connections at once); each client waits up to 10 s for its
answer (1 s under BRL_BENCH_SMOKE=1, then gives up). Usage: http_hostil.py PORT"""
import base64
import os
import socket
import sys
import threading

port = int(sys.argv[1])
basic = "Authorization: Basic " + base64.b64encode(b"GOMJ800101AB1:Demo.2026").decode()
q = "/ConsultarInfoUsuario?Conexion=Demo&Empresa=DEMO"
espera = 1.0 if os.environ.get("BRL_BENCH_SMOKE", "") not in ("", "0") else 10.0


def send(raw, wait=espera, read=True):
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=wait)
        s.sendall(raw)
        while read and s.recv(65536):
            pass
        s.close()
    except OSError:
        pass


def get(target, extra=""):
    return ("GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n%s\r\n" % (target, extra)).encode()


tabla = [
    get(q, "Authorization: Basic !!!!\r\n"),
    get(q, "Authorization: Bas\r\n"),
    get(q, "Authorization: Basic " + base64.b64encode(b"\xff\xfe:\x01").decode() + "\r\n"),
    get("/ConsultarInfoUsuario?Conexion=%zz&Empresa=%C3%28%%%", basic + "\r\n"),
    get(q + "%00", basic + "\r\n"),
    get("/Nomina/PagosNomina?Conexion=Demo&Empresa=../DEMO", basic + "\r\n"),
    b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n",
    get(q + "&x=" + "a" * 70000),
    get(q, "X-Grande: " + "b" * 20000 + "\r\n"),
    ("POST %s HTTP/1.1\r\nHost: x\r\n%s\r\nContent-Length: 1048576\r\n\r\n" % (q, basic)).encode() + b"z" * 1048576,
    ("POST %s HTTP/1.1\r\nHost: x\r\n%s\r\nTransfer-Encoding: chunked\r\n\r\n" % (q, basic)).encode(),
    ("POST %s HTTP/1.1\r\nHost: x\r\n%s\r\nContent-Length: 100\r\n\r\n0123456789" % (q, basic)).encode(),
    ("GET %s HTTP/1.1\r\nHost: x\r\n%s" % (q, basic)).encode(),
]
for raw in tabla:
    send(raw)
for _ in range(10):
    send(get(q, basic + "\r\n"), read=False)
hilos = [threading.Thread(target=send, args=(get(q, basic + "\r\n"),)) for _ in range(48)]
for h in hilos:
    h.start()
for h in hilos:
    h.join()
