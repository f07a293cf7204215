-- For a TRABAJOS_OLVINDRA made by an earlier 50-trabajos-olvindra.sql: the column
-- ENTREGA_INCIERTA ('S' once a mail attempt failed after the whole message went). A
-- table that has it already is left as it is. Its rows keep NULL, which reads as 'N'.

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
  IF (EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TRABAJOS_OLVINDRA')
      AND NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS
                      WHERE RDB$RELATION_NAME = 'TRABAJOS_OLVINDRA' AND RDB$FIELD_NAME = 'ENTREGA_INCIERTA')) THEN
    EXECUTE STATEMENT 'ALTER TABLE TRABAJOS_OLVINDRA ADD ENTREGA_INCIERTA CHAR(1) DEFAULT ''N''';
END^

SET TERM ; ^

COMMIT;
