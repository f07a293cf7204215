#!/usr/bin/env python3
"""Writes the catalogue schema catCFDI.xsd that the authority's schemas import.

Every simple type the schemas under third_party/sat reference in the catalogue
namespace gets a definition: the codes of third_party/sat-catalogos/<type>.txt as
an enumeration where that file exists, else a non-empty collapsed string. With
--verificar the sample documents of tests/data/cfdi are validated (xmllint)
against their schemas: a type whose enumeration makes a sample fail where the
permissive definition passes is written permissive.

    tools/catalogos/catcfdi.py [--verificar]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from xml.sax.saxutils import quoteattr

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SAT = os.path.join(TOP, "third_party", "sat")
CATALOGOS = os.path.join(TOP, "third_party", "sat-catalogos")
SALIDA = os.path.join(SAT, "www.sat.gob.mx", "sitio_internet", "cfd", "catalogos", "catCFDI.xsd")
MUESTRAS = os.path.join(TOP, "tests", "data", "cfdi")
NS = "http://www.sat.gob.mx/sitio_internet/cfd/catalogos"


def esquemas():
    for raiz, _, archivos in os.walk(SAT):
        for a in sorted(archivos):
            if a.endswith(".xsd"):
                yield os.path.join(raiz, a)


def tipos_referidos():
    """The catalogue types the schemas use, by name."""
    tipos = set()
    for ruta in esquemas():
        if os.path.abspath(ruta) == SALIDA:
            continue
        texto = open(ruta, encoding="utf-8", errors="replace").read()
        for prefijo in re.findall(r'xmlns:([A-Za-z_][\w.-]*)="' + re.escape(NS) + '"', texto):
            tipos.update(re.findall(r'(?:type|base)="' + re.escape(prefijo) + r':([\w.-]+)"', texto))
    return sorted(tipos)


def claves(tipo):
    ruta = os.path.join(CATALOGOS, tipo + ".txt")
    if not os.path.exists(ruta):
        return None
    vistas = []
    for linea in open(ruta, encoding="utf-8"):
        clave = linea.rstrip("\r\n").split("|", 1)[0].strip()
        if clave and clave not in vistas:
            vistas.append(clave)
    return vistas or None


def escribe(ruta, tipos, permisivos):
    lineas = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        "<!-- Written by tools/catalogos/catcfdi.py from the catalogue types the schemas reference and the",
        "     catalogues of third_party/sat-catalogos; do not edit. A type without a catalogue there (or whose",
        "     catalogue there lacks a code that a sample document of tests/data uses) is any non-empty text. -->",
        '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="' + NS + '" '
        'elementFormDefault="qualified" attributeFormDefault="unqualified">',
    ]
    for tipo in tipos:
        codigos = None if tipo in permisivos else claves(tipo)
        lineas.append('  <xs:simpleType name="%s">' % tipo)
        lineas.append('    <xs:restriction base="xs:string">')
        lineas.append('      <xs:whiteSpace value="collapse"/>')
        if codigos:
            for c in codigos:
                lineas.append("      <xs:enumeration value=%s/>" % quoteattr(c))
        else:
            lineas.append('      <xs:minLength value="1"/>')
        lineas.append("    </xs:restriction>")
        lineas.append("  </xs:simpleType>")
    lineas.append("</xs:schema>")
    with open(ruta + ".new", "w", encoding="utf-8") as f:
        f.write("\n".join(lineas) + "\n")
    os.replace(ruta + ".new", ruta)


def esquema_de_espacio():
    """Namespace -> schema files that declare it as their target."""
    mapa = {}
    for ruta in esquemas():
        m = re.search(r'targetNamespace="([^"]+)"', open(ruta, encoding="utf-8", errors="replace").read())
        if m:
            mapa.setdefault(m.group(1), []).append(ruta)
    return mapa


def tipo_del_conjunto(conjunto, tipos):
    """The enumerated type whose codes are the set an enumeration error prints."""
    valores = set(re.findall(r"'([^']*)'", conjunto))
    for t in tipos:
        c = claves(t)
        if c and set(c) == valores:
            return t
    return None


def fallos(muestras, mapa, trabajo, tipos):
    """Sample -> set of catalogue types its validation errors blame (None when it passes)."""
    resultado = {}
    for n, muestra in enumerate(muestras):
        texto = open(muestra, encoding="utf-8", errors="replace").read()
        ubicaciones = dict(re.findall(r'(\S+)\s+(\S+\.xsd)', " ".join(re.findall(r'schemaLocation="([^"]*)"', texto))))
        imports = []
        for ns in sorted(set(re.findall(r'xmlns:[\w.-]+="([^"]+)"', texto))):
            candidatos = mapa.get(ns)
            if not candidatos:
                continue
            nombre = os.path.basename(ubicaciones.get(ns, ""))
            elegido = next((c for c in candidatos if os.path.basename(c) == nombre), candidatos[0])
            imports.append('<xs:import namespace=%s schemaLocation=%s/>' % (quoteattr(ns), quoteattr("file://" + elegido)))
        envoltura = os.path.join(trabajo, "envoltura%d.xsd" % n)
        with open(envoltura, "w", encoding="utf-8") as f:
            f.write('<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">' + "".join(imports) + "</xs:schema>")
        p = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", envoltura, muestra],
                           capture_output=True, text=True)
        culpables = set()
        for conjunto in re.findall(r"is not an element of the set (\{.*\})", p.stderr):
            t = tipo_del_conjunto(conjunto, tipos)
            if t:
                culpables.add(t)
        resultado[muestra] = None if p.returncode == 0 else culpables
    return resultado


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--verificar", action="store_true", help="validate the samples and keep them valid")
    args = ap.parse_args()
    tipos = tipos_referidos()
    permisivos = set()
    if args.verificar:
        mapa = esquema_de_espacio()
        muestras = sorted(os.path.join(r, a) for r, _, fs in os.walk(MUESTRAS) for a in fs if a.endswith(".xml"))
        with tempfile.TemporaryDirectory() as trabajo:
            escribe(SALIDA, tipos, set(tipos))
            base = fallos(muestras, mapa, trabajo, tipos)
            while True:
                escribe(SALIDA, tipos, permisivos)
                nuevos = set()
                for muestra, tiposFallidos in fallos(muestras, mapa, trabajo, tipos).items():
                    if tiposFallidos is not None and base[muestra] is None:
                        nuevos |= tiposFallidos - permisivos
                        if not tiposFallidos:
                            # Not traced to one catalogue: none is enumerated.
                            print("catcfdi: %s fails for no catalogue type" % muestra, file=sys.stderr)
                            nuevos |= set(tipos) - permisivos
                if not nuevos:
                    break
                permisivos |= nuevos
        pasan = sum(1 for v in base.values() if v is None)
        print("catcfdi: %d of %d samples validate with the permissive schema; all of them still do" % (pasan, len(base)))
    escribe(SALIDA, tipos, permisivos)
    enumerados = [t for t in tipos if t not in permisivos and claves(t)]
    print("catcfdi: %d types, %d with their catalogue's codes (%s); permissive: %s" %
          (len(tipos), len(enumerados), ", ".join(enumerados), ", ".join(t for t in tipos if t not in enumerados)))


if __name__ == "__main__":
    main()
