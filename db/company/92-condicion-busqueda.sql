-- Search condition on one name column for the name-search dialog: the column compared
-- with the word anywhere (V_CUALQUIER_POS 'S') or at the start, in upper case when
-- V_COINCIDIR_MAY_MIN is 'N'. The caller passes the word with its apostrophes doubled.

SET TERM ^ ;

CREATE PROCEDURE GENERA_CONDICION_BUSQUEDA (V_CAMPO_BUSQUEDA VARCHAR(63), V_COINCIDIR_MAY_MIN CHAR(1),
                                            V_CUALQUIER_POS CHAR(1), V_TEXTO_BUSQUEDA VARCHAR(200))
RETURNS (TEXTO_CONDICION VARCHAR(400))
AS
DECLARE VARIABLE PATRON VARCHAR(210);
BEGIN
  PATRON = V_TEXTO_BUSQUEDA || '%';
  IF (V_CUALQUIER_POS = 'S') THEN PATRON = '%' || PATRON;
  IF (V_COINCIDIR_MAY_MIN = 'N') THEN
    TEXTO_CONDICION = 'UPPER(A.' || V_CAMPO_BUSQUEDA || ') LIKE ''' || UPPER(PATRON) || '''';
  ELSE
    TEXTO_CONDICION = 'A.' || V_CAMPO_BUSQUEDA || ' LIKE ''' || PATRON || '''';
  SUSPEND;
END^

SET TERM ; ^

COMMIT;
