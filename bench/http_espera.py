#!/usr/bin/env python3
"""Waits until the apps server has finished the requests that earlier runs left behind
(clients that gave up: the server finishes them anyway). With the server's process id,
first until the process uses no more CPU (less than 10 ms in 200 ms). Then a probe is
32 requests of the given route at once, every answer read; the server is done when no
probe request is refused (503: every module instance busy). Prints
"BRL_ESPERA seconds probes". Usage: http_espera.py PORT PATH AUTHORIZATION [PID]"""
import os
import socket
import sys
import threading
import time

port = int(sys.argv[1])
path = sys.argv[2]
auth = "Authorization: %s\r\n" % sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else ""
pid = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None
raw = ("GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n%s\r\n" % (path, auth)).encode()


def status(out, i):
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(raw)
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
        out[i] = int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/") else 0
    except (OSError, ValueError, IndexError):
        out[i] = 0


def cpu():
    with open("/proc/%s/stat" % pid) as f:
        campos = f.read().rsplit(")", 1)[1].split()
    return (int(campos[11]) + int(campos[12])) / os.sysconf("SC_CLK_TCK")


start = time.monotonic()
if pid:
    try:
        antes = cpu()
        while time.monotonic() - start < 120:
            time.sleep(0.2)
            ahora = cpu()
            if ahora - antes < 0.01:
                break
            antes = ahora
    except OSError:
        pass
probes = 0
while True:
    probes += 1
    out = [0] * 32
    hilos = [threading.Thread(target=status, args=(out, i)) for i in range(32)]
    for h in hilos:
        h.start()
    for h in hilos:
        h.join()
    if 503 not in out or time.monotonic() - start > 120:
        break
    time.sleep(0.1)
print("BRL_ESPERA %.2f %d" % (time.monotonic() - start, probes))
