-- The keys of the attendance devices, the apps server's own table beside the back
-- office's DISPOSITIVOS_CONTROL_ASIST: one row per IMEI, the SHA-256 (hexadecimal) of
-- the key the device got when it was registered, or from the administrator's
-- "olvindra --new-device-key" (which replaces it). The key itself is stored nowhere.
-- Applied once to an existing company database too: what it has already is kept.

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CLAVES_DISPOSITIVOS_ASIST')) THEN
    EXECUTE STATEMENT 'CREATE TABLE CLAVES_DISPOSITIVOS_ASIST (
      IMEI          VARCHAR(40) NOT NULL,
      RESUMEN_CLAVE CHAR(64) NOT NULL,
      CONSTRAINT PK_CLAVES_DISPOSITIVOS_ASIST PRIMARY KEY (IMEI))';
  ELSE IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'CLAVES_DISPOSITIVOS_ASIST'
                       AND RDB$FIELD_NAME = 'RESUMEN_CLAVE')) THEN
    EXECUTE STATEMENT 'ALTER TABLE CLAVES_DISPOSITIVOS_ASIST ADD RESUMEN_CLAVE CHAR(64)';
END^

SET TERM ; ^

COMMIT;
