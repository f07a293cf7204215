-- External users of the mobile application and the employee's information they
-- read: the employee's e-mail address and boss flag, assimilated-status dates, and
-- the last incidence of a kind joinable by employee.

SET TERM ^ ;

-- EMPLEADOS.EMAIL, EMPLEADOS.ES_JEFE and ESTATUS_ASIMILADOS come with the payments and vacations script.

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
