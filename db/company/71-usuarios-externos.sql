-- External users of the mobile application and the employee's information they
-- read: the employee's e-mail address and boss flag, assimilated-status dates, and
-- the last incidence of a kind joinable by employee.

SET TERM ^ ;

-- Objects other screens also use are created only when missing (same definitions),
-- so the scripts that bring them may come in any order.
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS
                  WHERE RDB$RELATION_NAME = 'EMPLEADOS' AND RDB$FIELD_NAME = 'EMAIL')) THEN
    EXECUTE STATEMENT 'ALTER TABLE EMPLEADOS ADD EMAIL VARCHAR(100)';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS
                  WHERE RDB$RELATION_NAME = 'EMPLEADOS' AND RDB$FIELD_NAME = 'ES_JEFE')) THEN
    EXECUTE STATEMENT 'ALTER TABLE EMPLEADOS ADD ES_JEFE BOOLEAN DEFAULT FALSE NOT NULL';
  -- Dates from which an employee is paid as assimilated to salaries.
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'ESTATUS_ASIMILADOS')) THEN
    EXECUTE STATEMENT 'CREATE TABLE ESTATUS_ASIMILADOS (
      ESTATUS_ASIMILADO_ID INTEGER NOT NULL,
      EMPLEADO_ID          INTEGER NOT NULL,
      FECHA                DATE NOT NULL,
      ESTATUS              CHAR(1) DEFAULT ''A'' NOT NULL,
      CONSTRAINT PK_ESTATUS_ASIMILADOS PRIMARY KEY (ESTATUS_ASIMILADO_ID))';
END^

-- As before, and the employee asked about as an output, so that the procedure can
-- be joined to EMPLEADOS by EMPLEADO_ID (callers pass the inputs by position).
CREATE OR ALTER PROCEDURE GET_ULT_INCI (
  V_EMPLEADO_ID INTEGER,
  TIPO_INCI     CHAR(1),
  FECHA_CORTE   DATE,
  INCI_ID_IGN   INTEGER)
RETURNS (
  EXISTE        CHAR(1),
  INCIDENCIA_ID INTEGER,
  TIPO          CHAR(1),
  FECHA         DATE,
  EMPLEADO_ID   INTEGER)
AS
BEGIN
  EXISTE = 'N';
  INCIDENCIA_ID = NULL;
  TIPO = NULL;
  FECHA = NULL;
  EMPLEADO_ID = :V_EMPLEADO_ID;
  SELECT FIRST 1 INCIDENCIA_ID, TIPO, FECHA
  FROM INCIDENCIAS
  WHERE EMPLEADO_ID = :V_EMPLEADO_ID
    AND TIPO_INCI = :TIPO_INCI
    AND FECHA < :FECHA_CORTE
    AND INCIDENCIA_ID <> COALESCE(:INCI_ID_IGN, 0)
  ORDER BY FECHA DESC, INCIDENCIA_ID DESC
  INTO :INCIDENCIA_ID, :TIPO, :FECHA;
  IF (INCIDENCIA_ID IS NOT NULL) THEN EXISTE = 'S';
  SUSPEND;
END^

SET TERM ; ^

COMMIT;
