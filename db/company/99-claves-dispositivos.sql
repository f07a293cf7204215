-- The keys of the attendance devices, the apps server's own table beside the back
-- office's DISPOSITIVOS_CONTROL_ASIST: one row per IMEI.
-- RESUMEN_CLAVE: the SHA-256 (hexadecimal) of the key the administrator's
-- "olvindra --new-device-key" gave the device (the key itself is stored nowhere), and
-- DISPOSITIVO_ID: the DISPOSITIVO_CONTROL_ASIST_ID of the device's row it was given for.
-- The key serves only while that row exists with this IMEI: a row deleted and added
-- again (a new identifier) has no key. A digest without DISPOSITIVO_ID (a key of an
-- earlier version) serves nobody.
-- DIRECCION_REGISTRO and FECHA_REGISTRO (UTC): the client address (an IPv6 one by its
-- /64) and the time of the RegistrarDispositivo that stored the device as pending; such
-- a registration stores no key.
-- DISPOSITIVOS_CA_CLAVES: a key goes with the device's row it was given for, deleted by
-- the database with the row (or when its identifier changes), whoever deletes it, so that
-- a row added again, whatever its identifier, has no key. A trigger, not a foreign key:
-- made while the back office has transactions open, it checks no rows.
-- Applied once to an existing company database too: what it has already is kept (an
-- earlier version's CLAVE_ANULADA stays, unused), but for a key whose row is gone, which
-- served nobody and would serve a row added again with that identifier.

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CLAVES_DISPOSITIVOS_ASIST')) THEN
    EXECUTE STATEMENT 'CREATE TABLE CLAVES_DISPOSITIVOS_ASIST (
      IMEI               VARCHAR(40) NOT NULL,
      RESUMEN_CLAVE      CHAR(64),
      DISPOSITIVO_ID     INTEGER,
      DIRECCION_REGISTRO VARCHAR(50),
      FECHA_REGISTRO     TIMESTAMP,
      CONSTRAINT PK_CLAVES_DISPOSITIVOS_ASIST PRIMARY KEY (IMEI))';
  ELSE IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'CLAVES_DISPOSITIVOS_ASIST'
                       AND RDB$FIELD_NAME = 'RESUMEN_CLAVE')) THEN
    EXECUTE STATEMENT 'ALTER TABLE CLAVES_DISPOSITIVOS_ASIST ADD RESUMEN_CLAVE CHAR(64)';
END^

SET TERM ; ^

COMMIT;

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'CLAVES_DISPOSITIVOS_ASIST'
                  AND RDB$FIELD_NAME = 'DIRECCION_REGISTRO')) THEN
    EXECUTE STATEMENT 'ALTER TABLE CLAVES_DISPOSITIVOS_ASIST ADD DIRECCION_REGISTRO VARCHAR(50)';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'CLAVES_DISPOSITIVOS_ASIST'
                  AND RDB$FIELD_NAME = 'FECHA_REGISTRO')) THEN
    EXECUTE STATEMENT 'ALTER TABLE CLAVES_DISPOSITIVOS_ASIST ADD FECHA_REGISTRO TIMESTAMP';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'CLAVES_DISPOSITIVOS_ASIST'
                  AND RDB$FIELD_NAME = 'DISPOSITIVO_ID')) THEN
    EXECUTE STATEMENT 'ALTER TABLE CLAVES_DISPOSITIVOS_ASIST ADD DISPOSITIVO_ID INTEGER';
  -- A registration's row has no key.
  IF (EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'CLAVES_DISPOSITIVOS_ASIST'
              AND RDB$FIELD_NAME = 'RESUMEN_CLAVE' AND RDB$NULL_FLAG = 1)) THEN
    EXECUTE STATEMENT 'ALTER TABLE CLAVES_DISPOSITIVOS_ASIST ALTER RESUMEN_CLAVE DROP NOT NULL';
END^

SET TERM ; ^

COMMIT;

UPDATE CLAVES_DISPOSITIVOS_ASIST C SET RESUMEN_CLAVE = NULL, DISPOSITIVO_ID = NULL
WHERE C.DISPOSITIVO_ID IS NOT NULL AND NOT EXISTS (SELECT 1 FROM DISPOSITIVOS_CONTROL_ASIST D
                                                    WHERE D.DISPOSITIVO_CONTROL_ASIST_ID = C.DISPOSITIVO_ID);

COMMIT;

SET TERM ^ ;

CREATE OR ALTER TRIGGER DISPOSITIVOS_CA_CLAVES FOR DISPOSITIVOS_CONTROL_ASIST ACTIVE AFTER DELETE OR UPDATE POSITION 100 AS
BEGIN
  IF (DELETING OR NEW.DISPOSITIVO_CONTROL_ASIST_ID IS DISTINCT FROM OLD.DISPOSITIVO_CONTROL_ASIST_ID) THEN
    DELETE FROM CLAVES_DISPOSITIVOS_ASIST WHERE DISPOSITIVO_ID = OLD.DISPOSITIVO_CONTROL_ASIST_ID;
END^

SET TERM ; ^

COMMIT;
