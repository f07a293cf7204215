-- The identifications at the biometric readers taken by a registration: one row per
-- identification (the reader's address and port, and what the reader told of it: enrol
-- number, state, method, the reader's date and time, work code), made in the
-- registration's transaction, so every apps-server instance over the database gives an
-- identification to one registration at most. Rows of more than a day are removed when
-- a claim is made. Created only when missing: an existing company database takes this
-- script as it is.

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'IDENTIFICACIONES_TOMADAS')) THEN
    EXECUTE STATEMENT 'CREATE TABLE IDENTIFICACIONES_TOMADAS (
      LECTOR          VARCHAR(270) NOT NULL,
      IDENTIFICACION  VARCHAR(160) NOT NULL,
      NUMERO_REGISTRO INTEGER NOT NULL,
      FECHA_TOMA      TIMESTAMP NOT NULL,
      CONSTRAINT PK_IDENTIFICACIONES_TOMADAS PRIMARY KEY (LECTOR, IDENTIFICACION))';
END^

SET TERM ; ^

COMMIT;

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_IDENTIFICACIONES_TOMA')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_IDENTIFICACIONES_TOMA ON IDENTIFICACIONES_TOMADAS (FECHA_TOMA)';
END^

SET TERM ; ^

COMMIT;
