#!/usr/bin/env python3
"""Writes db/demo/config/61-formas-cfdi.sql, the demo's printed CFDI forms stored in
RB_ITEM of the configuration database (folder "CFDI"), from the layouts in
tools/demo/formas-cfdi/*.xml (in name order; each layout's report name is the form's
name).

    tools/demo/formas_cfdi.py [--verificar]

With --verificar nothing is written: the exit status says whether the script is what
the layouts give.
"""
import argparse
import glob
import os
import re
import sys

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FORMAS = os.path.join(TOP, "tools", "demo", "formas-cfdi")
SALIDA = os.path.join(TOP, "db", "demo", "config", "61-formas-cfdi.sql")

CABEZA = """-- Demo configuration database (scripts/demo): the printed CFDI forms in the folder
-- "CFDI": an invoice 4.0, a payment receipt (payments 2.0) and a withholding
-- certificate. Each prints the stored CFDI of REPOSITORIO_CFDI given by its search
-- field Cfdi_id (the demo company holds the public samples, ids 101 to 103).
-- Written by tools/demo/formas_cfdi.py from tools/demo/formas-cfdi/*.xml.
-- Ids from 101 on, apart from the other demo forms; the generators are moved past them.
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (101, 'CFDI', 0);
"""


def literal(s):
    return "'" + s.replace("'", "''") + "'"


def script():
    partes = [CABEZA]
    for n, ruta in enumerate(sorted(glob.glob(os.path.join(FORMAS, "*.xml")))):
        with open(ruta, encoding="utf-8") as f:
            xml = f.read()
        m = re.search(r'<report name="([^"]+)"', xml)
        if not m:
            sys.exit("%s: sin nombre de forma" % ruta)
        partes.append("INSERT INTO RB_ITEM (ITEM_ID, FOLDER_ID, NAME, ITEM_TYPE, ITEM_SIZE, TEMPLATE)\n")
        partes.append("VALUES (%d, 101, %s, 1, %d, %s);\n" % (101 + n, literal(m.group(1)), len(xml.encode("utf-8")),
                                                           literal(xml)))
    # The generators past the ids given here, so that a form added later takes a free one.
    partes.append("SET GENERATOR GEN_RB_FOLDER_ID TO 101;\n")
    partes.append("SET GENERATOR GEN_RB_ITEM_ID TO %d;\n" % (101 + n))
    partes.append("COMMIT;\n")
    return "".join(partes)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--verificar", action="store_true")
    a = p.parse_args()
    texto = script()
    if a.verificar:
        try:
            with open(SALIDA, encoding="utf-8") as f:
                if f.read() == texto:
                    return
        except OSError:
            pass
        sys.exit("61-formas-cfdi.sql no corresponde a las formas de tools/demo/formas-cfdi")
    with open(SALIDA, "w", encoding="utf-8") as f:
        f.write(texto)


if __name__ == "__main__":
    main()
