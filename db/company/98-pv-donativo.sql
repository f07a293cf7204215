-- The donation a ticket collects with its payment (read with the ticket's net amount
-- when a point-of-sale payment receipt is filled).
SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS
                  WHERE RDB$RELATION_NAME = 'DOCTOS_PV' AND RDB$FIELD_NAME = 'IMPORTE_DONATIVO')) THEN
    EXECUTE STATEMENT 'ALTER TABLE DOCTOS_PV ADD IMPORTE_DONATIVO NUMERIC(15,2) DEFAULT 0';
END^

SET TERM ; ^

COMMIT;
