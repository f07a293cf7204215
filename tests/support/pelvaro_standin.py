#!/usr/bin/python3
"""Stand-in for the payroll library application in tests.

Copied into a test's folder as "pelvaro". Each run appends one JSON line to
pelvaro_standin.log beside it: {"args": [...], "stdin": "..."} (standard input is
read only when the fourth argument is "-"). pelvaro_standin.conf beside it, lines
"name=value", chooses what the run does:
  codigo=<n>         exit code (default 0)
  zip=1              the export job writes the ZIP file beside its output file
                     (the output name with ".zip"), holding one PDF entry
  relleno=<n>        the ZIP also holds n random bytes (Relleno.bin)
  espera=<file>      before ending, wait until that file exists (at most 60 s)
  errores=<text>     write the text and a line end to standard error
  cuelga=1           never end by itself (until a signal ends it)
"""
import json
import os
import sys
import time
import zipfile

here = os.path.dirname(os.path.abspath(sys.argv[0]))
conf = {}
try:
    with open(os.path.join(here, "pelvaro_standin.conf"), encoding="utf-8") as f:
        for line in f:
            if "=" in line:
                k, v = line.rstrip("\r\n").split("=", 1)
                conf[k.strip()] = v
except FileNotFoundError:
    pass

args = sys.argv[1:]
stdin_text = sys.stdin.read() if len(args) >= 4 and args[3] == "-" else ""
with open(os.path.join(here, "pelvaro_standin.log"), "a", encoding="utf-8") as f:
    f.write(json.dumps({"args": args, "stdin": stdin_text}) + "\n")

codigo = int(conf.get("codigo", "0"))
if conf.get("zip") == "1" and len(args) >= 10 and args[5] != "vacaciones":
    salida = args[9]
    base, _ = os.path.splitext(salida)
    with zipfile.ZipFile(base + ".zip", "w") as z:
        z.writestr("PagosNomina_" + args[6] + ".pdf", b"%PDF-1.4\n% pagos de prueba\n")
        if int(conf.get("relleno", "0")) > 0:
            z.writestr("Relleno.bin", os.urandom(int(conf["relleno"])))

if conf.get("errores"):
    sys.stderr.write(conf["errores"] + "\n")
    sys.stderr.flush()
if conf.get("cuelga") == "1":
    while True:
        time.sleep(1)

espera = conf.get("espera")
if espera:
    limite = time.time() + 60
    while not os.path.exists(espera) and time.time() < limite:
        time.sleep(0.05)
sys.exit(codigo)
