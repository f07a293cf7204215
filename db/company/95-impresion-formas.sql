-- Printing of forms: the default denominations table of the money breakdown, and the
-- date of the bookmark rows (rows older than two days are purged by any print).
ALTER TABLE TABLAS_NO ADD ES_PREDET CHAR(1) DEFAULT 'N';
ALTER TABLE BOOKMARKS_REPORTES ADD FECHA DATE DEFAULT CURRENT_DATE;
-- Payroll payments printed on paper are marked as emitted.
ALTER TABLE PAGOS_NOMINA ADD FORMA_EMITIDA CHAR(1) DEFAULT 'N';
-- Cheque numbering of payroll payments: the payment's bank account and cheque
-- number, the account's next cheque number (stored 9-character folio form), and the
-- supplier payments' bank data whose references share the accounts' numbers.
ALTER TABLE PAGOS_NOMINA ADD CUENTA_BAN_ID INTEGER;
ALTER TABLE PAGOS_NOMINA ADD NUM_CHEQUE VARCHAR(9);
ALTER TABLE CUENTAS_BANCARIAS ADD SIG_CHEQUE VARCHAR(9);
ALTER TABLE CUENTAS_BANCARIAS ADD CUENTA_BAN_ID COMPUTED BY (CUENTA_BANCARIA_ID);
CREATE TABLE DOCTOS_CP_INFO_BAN (
  DOCTO_CP_ID     INTEGER NOT NULL,
  CUENTA_BAN_ID   INTEGER,
  BENEFICIARIO_ID INTEGER,
  REFER           VARCHAR(9),
  CONSTRAINT PK_DOCTOS_CP_INFO_BAN PRIMARY KEY (DOCTO_CP_ID)
);
CREATE INDEX IDX_DOCTOS_CP_INFO_BAN_REFER ON DOCTOS_CP_INFO_BAN (CUENTA_BAN_ID, REFER);
CREATE INDEX IDX_PAGOS_NOMINA_CHEQUE ON PAGOS_NOMINA (CUENTA_BAN_ID, NUM_CHEQUE);
COMMIT;
