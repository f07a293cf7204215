-- Printing of forms: the default denominations table of the money breakdown, and the
-- date of the bookmark rows (rows older than two days are purged by any print).
ALTER TABLE TABLAS_NO ADD ES_PREDET CHAR(1) DEFAULT 'N';
ALTER TABLE BOOKMARKS_REPORTES ADD FECHA DATE DEFAULT CURRENT_DATE;
-- Payroll payments printed on paper are marked as emitted.
ALTER TABLE PAGOS_NOMINA ADD FORMA_EMITIDA CHAR(1) DEFAULT 'N';
COMMIT;
