-- The sign-in's memory shared by the apps servers of this company database (each RFC as
-- stored in EMPLEADOS):
-- CODIGOS_FALLIDOS_CUENTAS: the wrong verification codes of an account over all its
--   codes, addresses and servers since its last right code (FECHA_HORA_ULTIMO, UTC, the
--   last one). Past the bound no code is checked or issued for it; an administrator
--   gives the account back by deleting its row:
--     DELETE FROM CODIGOS_FALLIDOS_CUENTAS WHERE RFC = 'GOMJ800101AB1';
-- DIRECCIONES_CONOCIDAS: the client addresses (an IPv6 one by its /64) from which the
--   account signed in with its right password, the last time UTC; the most recent few
--   per account.
-- Applied once to an existing company database too: a table it has already is kept.

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CODIGOS_FALLIDOS_CUENTAS')) THEN
    EXECUTE STATEMENT 'CREATE TABLE CODIGOS_FALLIDOS_CUENTAS (
      RFC VARCHAR(60) NOT NULL,
      FALLIDOS INTEGER DEFAULT 0 NOT NULL,
      FECHA_HORA_ULTIMO TIMESTAMP,
      CONSTRAINT PK_CODIGOS_FALLIDOS_CUENTAS PRIMARY KEY (RFC))';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'DIRECCIONES_CONOCIDAS')) THEN
    EXECUTE STATEMENT 'CREATE TABLE DIRECCIONES_CONOCIDAS (
      RFC VARCHAR(60) NOT NULL,
      RED VARCHAR(50) NOT NULL,
      FECHA_HORA TIMESTAMP NOT NULL,
      CONSTRAINT PK_DIRECCIONES_CONOCIDAS PRIMARY KEY (RFC, RED))';
END^

SET TERM ; ^

COMMIT;
