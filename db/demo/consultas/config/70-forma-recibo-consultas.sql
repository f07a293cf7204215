-- Demo configuration database: a second payslip design of folder "Formas" of system
-- "Nómina", kept apart from the demo's own (scripts/demo does not load it; add it with
-- isql-fb to try it). Its code looks the employee up in the company's taxpayer list
-- (GetInformacionFiscalRFC), walks the payment's concepts with its own query over the
-- calculation dataset (SetQuery, SetParamValue, OpenQuery, Eof, GetFieldAsString,
-- Next) and prints the program user (GetUsuarioBrelanto). Designs are tried in NAME
-- order, so it prints only when "Recibo de nómina" is not a design (ITEM_TYPE 1).
INSERT INTO RB_ITEM (ITEM_ID, FOLDER_ID, NAME, ITEM_TYPE, TEMPLATE)
VALUES (20, 2, 'Recibo de nómina con consultas', 1, '<report name="Recibo de nómina con consultas">
  <page paper="Carta" orientation="portrait" left="12" top="10" right="12" bottom="10"/>
  <pipeline name="PagosNomina">
    <sql>SELECT P.PAGO_NOMINA_ID, P.FECHA, E.NOMBRE_COMPLETO, E.RFC
FROM PAGOS_NOMINA P
JOIN BOOKMARKS_REPORTES B ON B.OBJETO_ID = P.PAGO_NOMINA_ID
JOIN EMPLEADOS E ON E.EMPLEADO_ID = P.EMPLEADO_ID
WHERE B.REPORTE_ID = :REPORTE_ID
ORDER BY P.FECHA, P.PAGO_NOMINA_ID</sql>
    <search name="Reporte_id" param="REPORTE_ID"/>
  </pipeline>
  <script>
function Texto(v) if v == nil then return '''' end return tostring(v) end
-- The taxpayer the company lists for the employee''s RFC.
function Contribuyente()
  local rfc, nombre, residencia = GetInformacionFiscalRFC(Texto(Campo(''PagosNomina'', ''RFC'')), '''', '''')
  return rfc .. '' '' .. nombre .. '' CP '' .. residencia
end
-- The payment''s concepts, read by the design''s own query.
function Conceptos()
  SetQuery(''SELECT C.CLAVE, C.NOMBRE FROM PAGOS_NOMINA_DET D JOIN CONCEPTOS_NO C ON C.CONCEPTO_NO_ID = D.CONCEPTO_NO_ID '' ..
           ''WHERE D.PAGO_NOMINA_ID = :PAGO ORDER BY C.CLAVE'')
  SetParamValue(''PAGO'', Campo(''PagosNomina'', ''PAGO_NOMINA_ID''))
  OpenQuery()
  local t = {}
  while not Eof() do
    t[#t + 1] = GetFieldAsString(''CLAVE'') .. '' '' .. GetFieldAsString(''NOMBRE'')
    Next()
  end
  CloseQuery()
  return table.concat(t, '', '')
end
  </script>
  <data pipeline="PagosNomina">
    <detail height="40">
      <rect x="0" y="0" w="191.9" h="9" fill="#E8EEF4" width="0.2"/>
      <label x="0" y="1.5" w="191.9" h="6" size="13" bold="true" align="center">RECIBO DE NÓMINA</label>
      <label x="0" y="11" w="35" h="4.5" bold="true">Empleado</label>
      <field x="35" y="11" w="120" h="4.5" pipeline="PagosNomina" field="NOMBRE_COMPLETO"/>
      <label x="0" y="16" w="35" h="4.5">Fecha</label>
      <field x="35" y="16" w="60" h="4.5" pipeline="PagosNomina" field="FECHA"/>
      <label x="0" y="21" w="35" h="4.5">Contribuyente</label>
      <memo x="35" y="21" w="156.9" h="4.5" before-print="self.Text = Contribuyente()"></memo>
      <label x="0" y="26" w="35" h="4.5">Conceptos</label>
      <memo x="35" y="26" w="156.9" h="4.5" before-print="self.Text = Conceptos()"></memo>
      <label x="0" y="31" w="35" h="4.5">Impreso por</label>
      <expr x="35" y="31" w="100" h="4.5">GetUsuarioBrelanto()</expr>
    </detail>
  </data>
</report>
');
COMMIT;
