-- What the printed CFDI forms read of the company database: the CFDIs a document
-- substitutes (REPOSITORIO_CFDI.FOLIO, CFDI_SUSTITUTO_ID; USOS_FOLIOS_FISCALES.CFDI_ID comes with the
-- sales documents' script)
-- (the education data of articles and customers are the company's own fields of
-- LIBRES_ARTICULOS and LIBRES_CLIENTES). Each column is added
-- only when missing, so this script runs beside others that add the same ones.

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS
                  WHERE RDB$RELATION_NAME = 'REPOSITORIO_CFDI' AND RDB$FIELD_NAME = 'FOLIO')) THEN
    EXECUTE STATEMENT 'ALTER TABLE REPOSITORIO_CFDI ADD FOLIO VARCHAR(40)';
  -- The CFDI that substitutes this one (0 or NULL: none).
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS
                  WHERE RDB$RELATION_NAME = 'REPOSITORIO_CFDI' AND RDB$FIELD_NAME = 'CFDI_SUSTITUTO_ID')) THEN
    EXECUTE STATEMENT 'ALTER TABLE REPOSITORIO_CFDI ADD CFDI_SUSTITUTO_ID INTEGER';
END^

SET TERM ; ^
