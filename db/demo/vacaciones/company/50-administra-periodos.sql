-- Demo company VACDEMO (scripts/demo): DEMO's data (db/demo/company) with vacations
-- administered by periods (ADMIN_PER_VAC 'S'): a request first has the payroll
-- library application create the year's periods of every active employee.
UPDATE REGISTRY SET VALOR = 'S'
WHERE NOMBRE = 'ADMIN_PER_VAC'
  AND PADRE_ID = (SELECT ELEMENTO_ID FROM REGISTRY WHERE NOMBRE = 'PreferenciasEmpresa' AND PADRE_ID = 0);
COMMIT;
