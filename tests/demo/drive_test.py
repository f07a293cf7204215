#!/usr/bin/python3
"""The demo's system drive as tools/demo/drive makes it (scripts/demo --prepare), in the
temporary folder: every id generator stands at or past the ids of the rows its table holds,
in every demo database, the README's production INSERTs of the notices mail run on a
copy of its Config.fdb as on a back office's, and the device the README's reader examples
name is an authorised device of both demo companies.

    drive_test.py SOURCE_DIR BUILD_DIR
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

top, build = sys.argv[1], sys.argv[2]
env = dict(os.environ, FIREBIRD=os.path.join(build, "firebird"),
           FIREBIRD_LOCK=os.path.join(build, "firebird", "lock"))
failures = []


def isql(db, sql):
    """Runs the statements on the database; its output, or the failure named."""
    r = subprocess.run(["isql-fb", "-q", "-b", "-ch", "UTF8", "-user", "SYSDBA", db], input=sql, env=env,
                       capture_output=True, text=True, timeout=300)
    if r.returncode != 0 or "Statement failed" in r.stdout + r.stderr:
        raise RuntimeError("isql on %s:\n%s%s" % (db, r.stdout, r.stderr))
    return r.stdout


def rows(db, select):
    """The rows of a query, each a list of its columns' texts."""
    out = isql(db, "SET HEADING OFF;\nSET LIST OFF;\n" + select + "\n")
    return [line.split() for line in out.splitlines() if line.strip()]


# The ids a table's trigger takes from a generator: "NEW.<column> = GEN_ID(<generator>, 1)".
TAKES = re.compile(r"NEW\.(\w+)\s*=\s*GEN_ID\s*\(\s*(\w+)\s*,\s*1\s*\)", re.I)


def generators_past_rows(db):
    triggers = isql(db, "SET LIST ON;\nSET BLOB ALL;\nSELECT TRIM(RDB$RELATION_NAME) AS TABLA, RDB$TRIGGER_SOURCE AS "
                        "FUENTE FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$RELATION_NAME IS NOT "
                        "NULL;\n")
    pairs = set()
    # "TABLA <name>" then "FUENTE <blob id>" and the source's lines, record after record.
    for record in re.split(r"\n(?=TABLA\s)", "\n" + triggers):
        m = re.match(r"\s*TABLA\s+(\S+)", record)
        if not m:
            continue
        for column, generator in TAKES.findall(record):
            pairs.add((m.group(1), column.upper(), generator.upper()))
    if not pairs:
        return 0
    selects = ["SELECT '%s', '%s', '%s', COALESCE(MAX(%s), 0), GEN_ID(%s, 0) FROM %s;" % (t, c, g, c, g, t)
               for t, c, g in sorted(pairs)]
    for table, column, generator, most, at in rows(db, "\n".join(selects)):
        if int(most) > int(at):
            failures.append("%s: %s.%s reaches %s, generator %s stands at %s" % (
                os.path.basename(db), table, column, most, generator, at))
    return len(pairs)


def readme_block():
    """The README's INSERT block of the notices mail, as the README has it: the indented
    lines after "In production, for example"."""
    with open(os.path.join(top, "README.md"), encoding="utf-8") as f:
        after = f.read().split("In production, for example", 1)[1].splitlines()[1:]
    block = []
    for line in after:
        if line.startswith("    "):
            block.append(line[4:])
        elif line.strip() or block:
            break
    return "\n".join(block)


with tempfile.TemporaryDirectory(prefix="demo-drive-") as work:
    r = subprocess.run([os.path.join(top, "tools", "demo", "drive")], capture_output=True, text=True, timeout=600,
                       env=dict(os.environ, BRL_BUILD_DIR=build, BRL_DEMO_DIR=work))
    if r.returncode != 0:
        sys.exit("tools/demo/drive ended with %d:\n%s%s" % (r.returncode, r.stdout, r.stderr))
    data = os.path.join(work, "drive", "Datos")
    for name in ("DEMO.fdb", "VACDEMO.fdb", "System/Config.fdb", "System/Metadatos.fdb"):
        n = generators_past_rows(os.path.join(data, name))
        print("%s: %d ids taken from generators checked" % (name, n))

    with open(os.path.join(top, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    imeis = set(re.findall(r"/ControlAsistencia/\w+\?[^' ]*&IMEI=(\d+)", readme))
    # The key the README's examples send, whose digest the demo keeps for that device,
    # bound to its row.
    keys = set(re.findall(r"Authorization: Bearer ([0-9A-F]{64})", readme))
    if not imeis:
        failures.append("the README's reader examples name no IMEI")
    if len(keys) != 1:
        failures.append("the README's reader examples send %d keys, not one: %r" % (len(keys), keys))
    for imei in sorted(imeis):
        for name in ("DEMO.fdb", "VACDEMO.fdb"):
            got = rows(os.path.join(data, name),
                       "SELECT ESTATUS FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '%s';" % imei)
            if got != [["A"]]:
                failures.append("the README's device %s in %s: %r, not one authorised row" % (imei, name, got))
            else:
                print("the README's device %s is authorised in %s" % (imei, name))
            for key in keys:
                digest = hashlib.sha256(key.encode()).hexdigest().upper()
                got = rows(os.path.join(data, name),
                           "SELECT C.RESUMEN_CLAVE FROM CLAVES_DISPOSITIVOS_ASIST C JOIN DISPOSITIVOS_CONTROL_ASIST D "
                           "ON D.DISPOSITIVO_CONTROL_ASIST_ID = C.DISPOSITIVO_ID AND D.IMEI = C.IMEI "
                           "WHERE C.IMEI = '%s';" % imei)
                if got != [[digest]]:
                    failures.append("the README's key of device %s in %s: %r kept for its row, not its digest %s" %
                                    (imei, name, got, digest))
                else:
                    print("the README's key of device %s is the one kept in %s" % (imei, name))

    block = readme_block()
    if "INSERT INTO SERVIDORES_CORREO" not in block or "INSERT INTO CUENTAS_CORREO" not in block:
        failures.append("the README's production INSERTs were not found:\n" + block)
    else:
        copy = os.path.join(work, "Config-copia.fdb")
        shutil.copyfile(os.path.join(data, "System", "Config.fdb"), copy)
        try:
            isql(copy, block + "\n")
            # The account goes through the server just inserted.
            got = rows(copy, "SELECT C.CUENTA_CORREO_ID, S.SERVIDOR_CORREO_ID FROM CUENTAS_CORREO C JOIN "
                             "SERVIDORES_CORREO S ON S.SERVIDOR_CORREO_ID = C.SERVIDOR_CORREO_ID WHERE "
                             "C.DIR_CORREO = 'avisos@empresa.mx' AND S.SERVIDOR = 'smtp.empresa.mx';")
            if len(got) == 1:
                print("the README's production INSERTs ran on a copy of the demo's Config.fdb: account %s, server %s"
                      % tuple(got[0]))
            else:
                failures.append("after the README's INSERTs, the account on its server: %r" % got)
        except RuntimeError as e:
            failures.append("the README's production INSERTs on a copy of the demo's Config.fdb failed: %s" % e)

for f in failures:
    print(f, file=sys.stderr)
sys.exit(1 if failures else 0)
