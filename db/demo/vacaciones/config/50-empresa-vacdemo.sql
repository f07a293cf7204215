-- Second demo company VACDEMO (EMPRESA_ID 2, scripts/demo): a copy of DEMO's people
-- that administers vacation periods; its notices go through its own account on the
-- demo's SMTP sink. @PASSWORD_CORREO_DEMO@ is replaced by the enciphered password
-- "avisos-demo".
INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO, NOMBRE) VALUES (2, 'VACDEMO', 'Vacaciones Demo, S.A. de C.V.');
SET GENERATOR GEN_EMPRESAS_ID TO 2;
INSERT INTO CUENTAS_CORREO (CUENTA_CORREO_ID, TIPO, USUARIO_ID, EMPRESA_ID, SERVIDOR_CORREO_ID, DIR_CORREO,
                            DESCRIPCION, PASSWORD, NOMBRE_REMITENTE)
VALUES (2, 'A', NULL, 2, 1, 'avisos@demo.invalid', 'Avisos de Vacaciones Demo', '@PASSWORD_CORREO_DEMO@',
        'Avisos Brelanto Vacaciones Demo');
SET GENERATOR GEN_CUENTAS_CORREO_ID TO 2;
COMMIT;
