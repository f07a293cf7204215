-- The sign-in's memory shared by the apps servers of this company database (each RFC as
-- stored in EMPLEADOS):
-- CODIGOS_FALLIDOS_CUENTAS: the wrong verification codes of an account over all its
--   codes and servers since its last right code (FECHA_HORA_ULTIMO, UTC, the last one),
--   those from addresses the account signed in from lately (FALLIDOS_CONOCIDAS) apart
--   from all the others (FALLIDOS). Past the bound no code is checked or issued for it
--   from that kind of address; an administrator gives the account back by deleting its
--   row:
--     DELETE FROM CODIGOS_FALLIDOS_CUENTAS WHERE RFC = 'GOMJ800101AB1';
-- CODIGOS_EMITIDOS_CUENTAS: the verification codes issued to an account within the last
--   hour (FECHA_HORA, UTC), one row each, those asked from an address it signed in from
--   lately (DESDE_CONOCIDA = 1) apart; older rows go when the account asks again.
-- DIRECCIONES_CONOCIDAS: the client addresses (an IPv6 one by its /64) from which the
--   account signed in with its right password, the last time UTC; the most recent few
--   per account.
-- CODIGOS_OTRAS_DIRECCIONES: the verification code of an account asked from an address
--   it did not sign in from lately, one per account, kept apart from the employee's own
--   (asked from an address he signed in from, in his DATOS_ADICIONALES row): the code, its
--   expiry on the server's local clock (FECHA_HORA_EXPIRA) and its failed verifications
--   (INTENTOS).
-- Safe to apply again, and to a company database made before any of these: what is
-- missing (a table, a column, an index) is made, what is there is kept.

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CODIGOS_FALLIDOS_CUENTAS')) THEN
    EXECUTE STATEMENT 'CREATE TABLE CODIGOS_FALLIDOS_CUENTAS (
      RFC VARCHAR(60) NOT NULL,
      FALLIDOS INTEGER DEFAULT 0 NOT NULL,
      FALLIDOS_CONOCIDAS INTEGER DEFAULT 0 NOT NULL,
      FECHA_HORA_ULTIMO TIMESTAMP,
      CONSTRAINT PK_CODIGOS_FALLIDOS_CUENTAS PRIMARY KEY (RFC))';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CODIGOS_EMITIDOS_CUENTAS')) THEN
    EXECUTE STATEMENT 'CREATE TABLE CODIGOS_EMITIDOS_CUENTAS (
      RFC VARCHAR(60) NOT NULL,
      DESDE_CONOCIDA SMALLINT NOT NULL,
      FECHA_HORA TIMESTAMP NOT NULL)';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'DIRECCIONES_CONOCIDAS')) THEN
    EXECUTE STATEMENT 'CREATE TABLE DIRECCIONES_CONOCIDAS (
      RFC VARCHAR(60) NOT NULL,
      RED VARCHAR(50) NOT NULL,
      FECHA_HORA TIMESTAMP NOT NULL,
      CONSTRAINT PK_DIRECCIONES_CONOCIDAS PRIMARY KEY (RFC, RED))';
END^

SET TERM ; ^

COMMIT;

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'CODIGOS_FALLIDOS_CUENTAS'
                  AND RDB$FIELD_NAME = 'FALLIDOS_CONOCIDAS')) THEN
    EXECUTE STATEMENT 'ALTER TABLE CODIGOS_FALLIDOS_CUENTAS ADD FALLIDOS_CONOCIDAS INTEGER DEFAULT 0 NOT NULL';
  IF (NOT EXISTS (SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_CODIGOS_EMITIDOS_CUENTAS')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_CODIGOS_EMITIDOS_CUENTAS ON CODIGOS_EMITIDOS_CUENTAS (RFC, DESDE_CONOCIDA)';
END^

SET TERM ; ^

COMMIT;

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CODIGOS_OTRAS_DIRECCIONES')) THEN
    EXECUTE STATEMENT 'CREATE TABLE CODIGOS_OTRAS_DIRECCIONES (
      RFC VARCHAR(60) NOT NULL,
      CODIGO VARCHAR(10) NOT NULL,
      FECHA_HORA_EXPIRA TIMESTAMP NOT NULL,
      INTENTOS INTEGER DEFAULT 0 NOT NULL,
      CONSTRAINT PK_CODIGOS_OTRAS_DIRECCIONES PRIMARY KEY (RFC))';
END^

SET TERM ; ^

COMMIT;
