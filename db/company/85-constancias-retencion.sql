-- Withholding certificates: the stored withholding records, the suppliers they are
-- issued to, the places of issue and the folio of each certificate generated.
-- Suppliers and places of issue serve other documents too: each table is made here
-- only when no earlier script has made it.

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  -- EXTRANJERO 'N' a national supplier (RFC_CURP, CODIGO_POSTAL), else a foreign one
  -- (TAX_ID).
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'PROVEEDORES')) THEN
    EXECUTE STATEMENT 'CREATE TABLE PROVEEDORES (
      PROVEEDOR_ID  INTEGER NOT NULL,
      NOMBRE        VARCHAR(100) NOT NULL,
      RFC_CURP      VARCHAR(18),
      EXTRANJERO    CHAR(1) DEFAULT ''N'' NOT NULL,
      CODIGO_POSTAL VARCHAR(10),
      TAX_ID        VARCHAR(40),
      CONSTRAINT PK_PROVEEDORES PRIMARY KEY (PROVEEDOR_ID))';
  -- ES_PPAL 'S' the principal place (the company's own address), 'N' any other.
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'LUGARES_EXPEDICION')) THEN
    EXECUTE STATEMENT 'CREATE TABLE LUGARES_EXPEDICION (
      LUGAR_EXPEDICION_ID    INTEGER NOT NULL,
      NOMBRE                 VARCHAR(50),
      NOMBRE_CALLE           VARCHAR(100),
      NUM_EXTERIOR           VARCHAR(20),
      NUM_INTERIOR           VARCHAR(20),
      COLONIA                VARCHAR(100),
      POBLACION              VARCHAR(100),
      REFERENCIA             VARCHAR(100),
      CIUDAD_ID              INTEGER,
      CODIGO_POSTAL          VARCHAR(10),
      ES_PPAL                CHAR(1) DEFAULT ''N'' NOT NULL,
      ZONA_HORARIA           VARCHAR(10),
      COLONIA_CLAVE_FISCAL   VARCHAR(10),
      POBLACION_CLAVE_FISCAL VARCHAR(10),
      CONSTRAINT PK_LUGARES_EXPEDICION PRIMARY KEY (LUGAR_EXPEDICION_ID))';
  -- TIPO_CONSTANCIA: 'A' leasing, 'S' fees, 'D' dividends, 'E' sale of real estate,
  -- 'Q' purchase of goods, 'R' distributable remainder, 'P' payments abroad, 'O'
  -- others. The complement data of 'D', 'R' and 'P' are DATOS_ADICIONALES rows
  -- (NOM_TABLA 'CONSTANCIAS_RET', TIPO_REG '1' dividends, '2' payments abroad).
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CONSTANCIAS_RET')) THEN
    EXECUTE STATEMENT 'CREATE TABLE CONSTANCIAS_RET (
      CONSTANCIA_RET_ID    INTEGER NOT NULL,
      PROVEEDOR_ID         INTEGER NOT NULL,
      TIPO_CONSTANCIA      CHAR(1) NOT NULL,
      FECHA_INICIAL        DATE NOT NULL,
      FECHA_FINAL          DATE NOT NULL,
      FECHA_HORA_CREACION  TIMESTAMP NOT NULL,
      HORA                 TIME NOT NULL,
      FECHA_HORA_ULT_MODIF TIMESTAMP,
      LUGAR_EXPEDICION_ID  INTEGER,
      BASE_GRAVABLE        NUMERIC(15,2) DEFAULT 0 NOT NULL,
      IVA_RETENIDO         NUMERIC(15,2) DEFAULT 0 NOT NULL,
      ISR_RETENIDO         NUMERIC(15,2) DEFAULT 0 NOT NULL,
      DESCRIPCION          VARCHAR(200),
      CONSTRAINT PK_CONSTANCIAS_RET PRIMARY KEY (CONSTANCIA_RET_ID))';
END^

SET TERM ; ^

COMMIT;

CREATE GENERATOR GEN_CFDI_CONST_RET_FOLIO;

SET TERM ^ ;

-- The folio of the next generated certificate: the series "RET" and six digits.
CREATE OR ALTER PROCEDURE GEN_CFDI_CONST_RET_ID
RETURNS (FOLIO VARCHAR(20))
AS
BEGIN
  FOLIO = 'RET' || LPAD(GEN_ID(GEN_CFDI_CONST_RET_FOLIO, 1), 6, '0');
END^

SET TERM ; ^

COMMIT;
