#!/usr/bin/env python3
"""Writes the catalogue text files that the report functions read beside the payroll
library program, from the authority's catalogues in third_party/sat-catalogos:

    SAT Catalogo Bancos.txt                        CLAVE|NOMBRE|RAZON_SOCIAL
    SAT Metodos de Pago.txt                        CLAVE|NOMBRE (the payment forms)
    SAT Catalogo Dividendos.txt                    CLAVE|NOMBRE
    SAT Catalogo Tipos contribuyente retencion.txt CLAVE|NOMBRE

UTF-8, one record a line ended by CR LF, no quotes. Names longer than the field the
reader gives them are cut to that length.

    tools/catalogos/textos.py [--verificar]

With --verificar nothing is written: the exit status says whether the committed
files are what the catalogues give.
"""
import argparse
import os
import sys

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CATALOGOS = os.path.join(TOP, "third_party", "sat-catalogos")
SALIDA = os.path.join(CATALOGOS, "texto")

# file written: (source catalogue, widths of the fields kept)
ARCHIVOS = {
    "SAT Catalogo Bancos.txt": ("nomina_c_Banco.txt", (4, 50, 150)),
    "SAT Metodos de Pago.txt": ("c_FormaPago.txt", (2, 40)),
    "SAT Catalogo Dividendos.txt": ("retenciones_c_TipoDividendoOUtilidadDistribuida.txt", (2, 50)),
    "SAT Catalogo Tipos contribuyente retencion.txt": ("retenciones_c_TipoContribuyenteSujetoRetencion.txt", (1, 100)),
}


def texto(fuente, anchos):
    lineas = []
    with open(os.path.join(CATALOGOS, fuente), encoding="utf-8") as f:
        for linea in f:
            linea = linea.rstrip("\r\n")
            if not linea:
                continue
            campos = linea.split("|")
            if len(campos) < len(anchos):
                sys.exit("%s: registro incompleto: %r" % (fuente, linea))
            campos = [c.strip()[:a] for c, a in zip(campos, anchos)]
            if any("|" in c or "\r" in c for c in campos):
                sys.exit("%s: registro no válido: %r" % (fuente, linea))
            lineas.append("|".join(campos))
    return "".join(l + "\r\n" for l in lineas).encode("utf-8")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--verificar", action="store_true")
    a = p.parse_args()
    distintos = []
    for nombre, (fuente, anchos) in ARCHIVOS.items():
        datos = texto(fuente, anchos)
        destino = os.path.join(SALIDA, nombre)
        if a.verificar:
            try:
                with open(destino, "rb") as f:
                    if f.read() != datos:
                        distintos.append(nombre)
            except OSError:
                distintos.append(nombre)
            continue
        os.makedirs(SALIDA, exist_ok=True)
        with open(destino, "wb") as f:
            f.write(datos)
    if distintos:
        sys.exit("Distintos de los catálogos: " + ", ".join(distintos))


if __name__ == "__main__":
    main()
