-- Demo configuration database (scripts/demo): company DEMO and its payroll
-- print-form folder "Nómina" with the subfolder "Formas" holding one design (its
-- layout is the report engine's; none is stored here yet).
INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO, NOMBRE) VALUES (1, 'DEMO', 'Empresa Demo, S.A. de C.V.');
SET GENERATOR GEN_EMPRESAS_ID TO 1;
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (1, 'Nómina', 0);
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (2, 'Formas', 1);
SET GENERATOR GEN_RB_FOLDER_ID TO 2;
INSERT INTO RB_ITEM (ITEM_ID, FOLDER_ID, NAME, ITEM_TYPE) VALUES (1, 2, 'Recibo de nómina', 1);
SET GENERATOR GEN_RB_ITEM_ID TO 1;
COMMIT;
