-- The payslip e-mail jobs the apps servers have accepted and not yet finished, one row
-- per job in the order accepted (generator GEN_TRABAJOS_OLVINDRA). A row is taken by one
-- apps-server process at a time: PROPIETARIO names it and VIGENCIA_TOMA is when its hold
-- lapses (for a free row, when it was let go); NO_ANTES_DE holds a retry back. These times
-- are UTC, from the clocks of the apps servers (never this server's CURRENT_TIMESTAMP).
-- ENTREGA_INCIERTA is 'S' once a mail attempt failed after the whole message went, so
-- that the mail may have been delivered; while a send goes on it is 'E' (or 'R' after
-- such an attempt), so that a process that ended inside it leaves it known.
-- ENTREGAS_POSIBLES counts the attempts that may have delivered the mail (lost once the
-- whole message had reached the mail server's machine). The period is kept as dd/mm/yyyy
-- texts. No password or other secret is kept here. Each object is made only when missing:
-- the script may run again on a database that has them.

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'GEN_TRABAJOS_OLVINDRA')) THEN
    EXECUTE STATEMENT 'CREATE GENERATOR GEN_TRABAJOS_OLVINDRA';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TRABAJOS_OLVINDRA')) THEN
    EXECUTE STATEMENT 'CREATE TABLE TRABAJOS_OLVINDRA (
      TRABAJO_ID BIGINT NOT NULL,
      CONEXION VARCHAR(100) NOT NULL,
      EMPRESA VARCHAR(100) NOT NULL,
      RFC VARCHAR(60) NOT NULL,
      FECHA_INI VARCHAR(10) NOT NULL,
      FECHA_FIN VARCHAR(10) NOT NULL,
      EMAIL VARCHAR(250) NOT NULL,
      FECHA_HORA_ACEPTADO TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
      INTENTOS_CORREO INTEGER DEFAULT 0 NOT NULL,
      NO_ANTES_DE TIMESTAMP,
      ULTIMO_FALLO VARCHAR(2000),
      PROPIETARIO VARCHAR(150),
      VIGENCIA_TOMA TIMESTAMP,
      ENTREGA_INCIERTA CHAR(1) DEFAULT ''N'',
      ENTREGAS_POSIBLES INTEGER DEFAULT 0,
      CONSTRAINT PK_TRABAJOS_OLVINDRA PRIMARY KEY (TRABAJO_ID))';
END^

SET TERM ; ^

COMMIT;

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_TRABAJOS_OLVINDRA_PROP')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IX_TRABAJOS_OLVINDRA_PROP ON TRABAJOS_OLVINDRA (PROPIETARIO)';
END^

SET TERM ; ^

COMMIT;
