-- Demo configuration database (scripts/demo): the notices account of company DEMO
-- (EMPRESA_ID 1) on a local SMTP sink, 127.0.0.1:2525 (see README).
-- @PASSWORD_CORREO_DEMO@ is replaced by the enciphered password "avisos-demo".
INSERT INTO SERVIDORES_CORREO (SERVIDOR_CORREO_ID, NOMBRE, SERVIDOR, PUERTO, PROVEEDOR_AUTENTICACION)
VALUES (1, 'Servidor local de pruebas', '127.0.0.1', 2525, 'N');
INSERT INTO CUENTAS_CORREO (CUENTA_CORREO_ID, TIPO, USUARIO_ID, EMPRESA_ID, SERVIDOR_CORREO_ID, DIR_CORREO,
                            DESCRIPCION, PASSWORD, NOMBRE_REMITENTE)
VALUES (1, 'A', NULL, 1, 1, 'avisos@demo.invalid', 'Avisos de Demo', '@PASSWORD_CORREO_DEMO@', 'Avisos Brelanto Demo');
-- The generators past the ids given here: a row inserted later (-1) takes the next one.
SET GENERATOR GEN_SERVIDORES_CORREO_ID TO 1;
SET GENERATOR GEN_CUENTAS_CORREO_ID TO 1;
COMMIT;
