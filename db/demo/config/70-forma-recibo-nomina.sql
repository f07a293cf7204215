-- Demo configuration database (scripts/demo): the payslip design "Recibo de nómina"
-- of folder "Formas" of system "Nómina": employer, employee, period and payment date,
-- perceptions, other payments and deductions with their SAT keys, totals, net pay and
-- net pay in words, and the data of the stamped CFDI (UUID, seals, certificate
-- numbers, stamp date, QR code). The layout format is the report engine's.
UPDATE RB_ITEM SET TEMPLATE = '<report name="Recibo de nómina">
  <page paper="Carta" orientation="portrait" left="12" top="10" right="12" bottom="10"/>
  <pipeline name="PagosNomina">
    <sql>SELECT P.PAGO_NOMINA_ID, P.FECHA, COALESCE(P.TOTAL_PERCEP, 0) AS TOTAL_PERCEP,
  COALESCE(P.TOTAL_RETEN, 0) AS TOTAL_RETEN, COALESCE(P.TOTAL_OTROS_PAGOS_INFO, 0) AS TOTAL_OTROS,
  COALESCE(P.TOTAL_PERCEP, 0) + COALESCE(P.TOTAL_OTROS_PAGOS_INFO, 0) - COALESCE(P.TOTAL_RETEN, 0) AS NETO,
  P.DIAS_TRAB, E.NUMERO, E.NOMBRE_COMPLETO, E.RFC, E.CURP, E.REG_IMSS, E.SALARIO_DIARIO, E.SALARIO_INTEG,
  PU.NOMBRE AS PUESTO, DE.NOMBRE AS DEPTO, N.FECHA_INICIAL, N.FECHA_FINAL,
  COALESCE(N.FECHA_PAGO, P.FECHA) AS FECHA_PAGO, RP.NUM_REG_PATRONAL,
  (SELECT FIRST 1 U.UUID FROM USOS_FOLIOS_FISCALES U WHERE U.SISTEMA = ''NO'' AND U.DOCTO_ID = P.PAGO_NOMINA_ID
   ORDER BY U.USO_FOLIO_ID DESC) AS UUID,
  (SELECT FIRST 1 U.XML FROM USOS_FOLIOS_FISCALES U WHERE U.SISTEMA = ''NO'' AND U.DOCTO_ID = P.PAGO_NOMINA_ID
   ORDER BY U.USO_FOLIO_ID DESC) AS XML,
  (SELECT R.VALOR FROM REGISTRY R JOIN REGISTRY K ON R.PADRE_ID = K.ELEMENTO_ID
   WHERE K.NOMBRE = ''DatosEmpresa'' AND K.PADRE_ID = 0 AND R.NOMBRE = ''Nombre'') AS EMPRESA_NOMBRE,
  (SELECT R.VALOR FROM REGISTRY R JOIN REGISTRY K ON R.PADRE_ID = K.ELEMENTO_ID
   WHERE K.NOMBRE = ''DatosEmpresa'' AND K.PADRE_ID = 0 AND R.NOMBRE = ''Rfc'') AS EMPRESA_RFC
FROM PAGOS_NOMINA P
JOIN BOOKMARKS_REPORTES B ON B.OBJETO_ID = P.PAGO_NOMINA_ID
JOIN EMPLEADOS E ON E.EMPLEADO_ID = P.EMPLEADO_ID
JOIN NOMINAS N ON N.NOMINA_ID = P.NOMINA_ID
LEFT JOIN PUESTOS_NO PU ON PU.PUESTO_NO_ID = COALESCE(P.PUESTO_NO_ID, E.PUESTO_NO_ID)
LEFT JOIN DEPTOS_NO DE ON DE.DEPTO_NO_ID = COALESCE(P.DEPTO_NO_ID, E.DEPTO_NO_ID)
LEFT JOIN REG_PATRONALES RP ON RP.REG_PATRONAL_ID = E.REG_PATRONAL_ID
WHERE B.REPORTE_ID = :REPORTE_ID
ORDER BY P.FECHA, P.PAGO_NOMINA_ID</sql>
    <search name="Reporte_id" param="REPORTE_ID"/>
  </pipeline>
  <pipeline name="PagosNominaDetPercep" master="PagosNomina">
    <sql>SELECT C.TIPO_SAT, C.CLAVE, C.NOMBRE, D.UNIDADES, D.IMPORTE_GRAVABLE, D.IMPORTE_EXENTO, D.IMPORTE
FROM PAGOS_NOMINA_DET D JOIN CONCEPTOS_NO C ON C.CONCEPTO_NO_ID = D.CONCEPTO_NO_ID
WHERE D.PAGO_NOMINA_ID = :PAGO_NOMINA_ID AND C.NATURALEZA = ''P'' AND COALESCE(C.TIPO, '''') &lt;&gt; ''O''
ORDER BY C.CLAVE</sql>
  </pipeline>
  <pipeline name="PagosNominaDetReten" master="PagosNomina">
    <sql>SELECT C.TIPO_SAT, C.CLAVE, C.NOMBRE, D.IMPORTE
FROM PAGOS_NOMINA_DET D JOIN CONCEPTOS_NO C ON C.CONCEPTO_NO_ID = D.CONCEPTO_NO_ID
WHERE D.PAGO_NOMINA_ID = :PAGO_NOMINA_ID AND C.NATURALEZA IN (''D'', ''R'')
ORDER BY C.CLAVE</sql>
  </pipeline>
  <pipeline name="PagosNominaDetPagosInfo" master="PagosNomina">
    <sql>SELECT C.TIPO_OTROS_PAGOS_SAT AS TIPO_SAT, C.CLAVE, C.NOMBRE, D.IMPORTE
FROM PAGOS_NOMINA_DET D JOIN CONCEPTOS_NO C ON C.CONCEPTO_NO_ID = D.CONCEPTO_NO_ID
WHERE D.PAGO_NOMINA_ID = :PAGO_NOMINA_ID AND C.NATURALEZA = ''P'' AND C.TIPO = ''O''
ORDER BY C.CLAVE</sql>
  </pipeline>
  <script>
-- The CFDI of the payment: loaded once per payment by the group header.
function Texto(v) if v == nil then return '''' end return tostring(v) end
-- Long texts without blanks (seals), cut into lines of n characters.
function Trozos(s, n)
  local t = {}
  for i = 1, #s, n do t[#t + 1] = string.sub(s, i, i + n - 1) end
  return table.concat(t, ''\n'')
end
function QrCfdi()
  local sello = CfdGetSello()
  if Texto(Campo(''PagosNomina'', ''UUID'')) == '''' or sello == '''' then return '''' end
  return ''https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx?&amp;id='' .. Campo(''PagosNomina'', ''UUID'') ..
    ''&amp;re='' .. CfdGet(''Emisor'', ''Rfc'') .. ''&amp;rr='' .. CfdGet(''Receptor'', ''Rfc'') ..
    ''&amp;tt='' .. CfdGet('''', ''Total'') .. ''&amp;fe='' .. string.sub(sello, -8)
end
  </script>
  <data pipeline="PagosNomina">
    <group field="PAGO_NOMINA_ID">
      <header height="66" before-print="CfdLoadFromString(Texto(Campo(''PagosNomina'', ''XML'')))">
        <rect x="0" y="0" w="191.9" h="9" fill="#E8EEF4" width="0.2"/>
        <label x="0" y="1.5" w="191.9" h="6" size="13" bold="true" align="center">RECIBO DE NÓMINA</label>
        <label x="0" y="11" w="30" h="4.5" bold="true">Patrón</label>
        <field x="30" y="11" w="120" h="4.5" pipeline="PagosNomina" field="EMPRESA_NOMBRE" bold="true"/>
        <label x="0" y="15.5" w="30" h="4.5">RFC</label>
        <field x="30" y="15.5" w="60" h="4.5" pipeline="PagosNomina" field="EMPRESA_RFC"/>
        <label x="95" y="15.5" w="35" h="4.5">Registro patronal</label>
        <field x="130" y="15.5" w="60" h="4.5" pipeline="PagosNomina" field="NUM_REG_PATRONAL"/>
        <line x1="0" y1="21.5" x2="191.9" y2="21.5" width="0.2"/>
        <label x="0" y="23" w="30" h="4.5" bold="true">Empleado</label>
        <field x="30" y="23" w="110" h="4.5" pipeline="PagosNomina" field="NOMBRE_COMPLETO" bold="true"/>
        <label x="145" y="23" w="17" h="4.5">Número</label>
        <field x="162" y="23" w="29" h="4.5" pipeline="PagosNomina" field="NUMERO"/>
        <label x="0" y="27.5" w="30" h="4.5">RFC</label>
        <field x="30" y="27.5" w="50" h="4.5" pipeline="PagosNomina" field="RFC"/>
        <label x="95" y="27.5" w="35" h="4.5">CURP</label>
        <field x="130" y="27.5" w="61" h="4.5" pipeline="PagosNomina" field="CURP"/>
        <label x="0" y="32" w="30" h="4.5">NSS</label>
        <field x="30" y="32" w="50" h="4.5" pipeline="PagosNomina" field="REG_IMSS"/>
        <label x="95" y="32" w="35" h="4.5">Puesto</label>
        <field x="130" y="32" w="61" h="4.5" pipeline="PagosNomina" field="PUESTO"/>
        <label x="0" y="36.5" w="30" h="4.5">Departamento</label>
        <field x="30" y="36.5" w="60" h="4.5" pipeline="PagosNomina" field="DEPTO"/>
        <label x="95" y="36.5" w="35" h="4.5">Salario diario</label>
        <field x="130" y="36.5" w="30" h="4.5" pipeline="PagosNomina" field="SALARIO_DIARIO" format="$#,##0.00"/>
        <label x="0" y="41" w="30" h="4.5">Periodo</label>
        <expr x="30" y="41" w="65" h="4.5">''Del '' .. FormatDateTime(''dd/mm/yyyy'', Campo(''PagosNomina'', ''FECHA_INICIAL'')) .. '' al '' .. FormatDateTime(''dd/mm/yyyy'', Campo(''PagosNomina'', ''FECHA_FINAL''))</expr>
        <label x="95" y="41" w="35" h="4.5">Fecha de pago</label>
        <field x="130" y="41" w="30" h="4.5" pipeline="PagosNomina" field="FECHA_PAGO" format="dd/mm/yyyy"/>
        <label x="0" y="45.5" w="30" h="4.5">Días pagados</label>
        <field x="30" y="45.5" w="30" h="4.5" pipeline="PagosNomina" field="DIAS_TRAB" format="0.00"/>
        <label x="95" y="45.5" w="35" h="4.5">SDI</label>
        <field x="130" y="45.5" w="30" h="4.5" pipeline="PagosNomina" field="SALARIO_INTEG" format="$#,##0.00"/>
        <line x1="0" y1="52" x2="191.9" y2="52" width="0.2"/>
        <label x="0" y="56" w="191.9" h="5" size="8" italic="true" color="#444444">Conceptos del pago, con la clave del catálogo del SAT</label>
      </header>
      <footer height="112">
        <line x1="100" y1="2" x2="191.9" y2="2" width="0.2"/>
        <label x="100" y="4" w="55" h="4.5">Total percepciones</label>
        <field x="155" y="4" w="36.9" h="4.5" pipeline="PagosNomina" field="TOTAL_PERCEP" format="$#,##0.00" align="right"/>
        <label x="100" y="8.5" w="55" h="4.5">Total otros pagos</label>
        <field x="155" y="8.5" w="36.9" h="4.5" pipeline="PagosNomina" field="TOTAL_OTROS" format="$#,##0.00" align="right"/>
        <label x="100" y="13" w="55" h="4.5">Total deducciones</label>
        <field x="155" y="13" w="36.9" h="4.5" pipeline="PagosNomina" field="TOTAL_RETEN" format="$#,##0.00" align="right"/>
        <rect x="100" y="18" w="91.9" h="6.5" fill="#E8EEF4" width="0.2"/>
        <label x="102" y="19" w="53" h="5" bold="true" size="10">Neto a pagar</label>
        <field x="155" y="19" w="35.9" h="5" pipeline="PagosNomina" field="NETO" format="$#,##0.00" align="right" bold="true" size="10"/>
        <label x="0" y="26" w="30" h="4.5" bold="true">Importe con letra</label>
        <memo x="30" y="26" w="161.9" h="6" bold="true" before-print="self.Text = GetCantidadStr(Campo(''PagosNomina'', ''NETO''), false, true, ''PESOS'', ''M.N.'')"></memo>
        <line x1="0" y1="33" x2="191.9" y2="33" width="0.2"/>
        <label x="0" y="35" w="191.9" h="4.5" bold="true">Este documento es una representación impresa de un CFDI de nómina</label>
        <label x="0" y="40" w="48" h="4">Folio fiscal (UUID)</label>
        <field x="48" y="40" w="100" h="4" pipeline="PagosNomina" field="UUID"/>
        <label x="0" y="44" w="48" h="4">No. de certificado del emisor</label>
        <expr x="48" y="44" w="60" h="4">CfdGetSerieCert()</expr>
        <label x="0" y="48" w="48" h="4">No. de certificado del SAT</label>
        <expr x="48" y="48" w="60" h="4">CfdGetSerieCertSat()</expr>
        <label x="0" y="52" w="48" h="4">Fecha y hora de certificación</label>
        <expr x="48" y="52" w="60" h="4">Texto(Campo(''PagosNomina'', ''UUID'')) == '''' and '''' or FormatDateTime(''dd/mm/yyyy hh:nn:ss'', CfdGetFechaHoraTimbrado())</expr>
        <picture x="156.9" y="38" w="35" h="35" qr="QrCfdi()"/>
        <label x="0" y="58" w="150" h="4" bold="true" size="7">Sello digital del CFDI</label>
        <memo x="0" y="62" w="150" h="12" size="6" before-print="self.Text = Trozos(CfdGetSello(), 105)"></memo>
        <label x="0" y="75" w="191.9" h="4" bold="true" size="7">Sello digital del SAT</label>
        <memo x="0" y="79" w="191.9" h="12" size="6" before-print="self.Text = Trozos(CfdGetSelloSat(), 140)"></memo>
        <label x="0" y="92" w="191.9" h="4" bold="true" size="7">Cadena original del complemento de certificación digital del SAT</label>
        <memo x="0" y="96" w="191.9" h="14" size="6" before-print="self.Text = Trozos(CfdGetCadenaOriginalTimbre(), 140)"></memo>
      </footer>
    </group>
    <detail height="0"/>
    <subreport pipeline="PagosNominaDetPercep">
      <header height="7">
        <rect x="0" y="0" w="191.9" h="5.5" fill="#F2F2F2" width="0.1"/>
        <label x="1" y="0.5" w="30" h="4.5" bold="true">Percepciones</label>
        <label x="40" y="0.5" w="20" h="4.5" bold="true">Clave SAT</label>
        <label x="60" y="0.5" w="20" h="4.5" bold="true">Clave</label>
        <label x="80" y="0.5" w="60" h="4.5" bold="true">Concepto</label>
        <label x="150" y="0.5" w="41" h="4.5" bold="true" align="right">Importe</label>
      </header>
      <detail height="4.5">
        <field x="40" y="0" w="20" h="4.5" pipeline="PagosNominaDetPercep" field="TIPO_SAT"/>
        <field x="60" y="0" w="20" h="4.5" pipeline="PagosNominaDetPercep" field="CLAVE"/>
        <field x="80" y="0" w="70" h="4.5" pipeline="PagosNominaDetPercep" field="NOMBRE"/>
        <field x="150" y="0" w="41" h="4.5" pipeline="PagosNominaDetPercep" field="IMPORTE" format="$#,##0.00" align="right"/>
      </detail>
      <footer height="2"/>
    </subreport>
    <subreport pipeline="PagosNominaDetPagosInfo">
      <header height="7">
        <rect x="0" y="0" w="191.9" h="5.5" fill="#F2F2F2" width="0.1"/>
        <label x="1" y="0.5" w="30" h="4.5" bold="true">Otros pagos</label>
        <label x="40" y="0.5" w="20" h="4.5" bold="true">Clave SAT</label>
        <label x="60" y="0.5" w="20" h="4.5" bold="true">Clave</label>
        <label x="80" y="0.5" w="60" h="4.5" bold="true">Concepto</label>
        <label x="150" y="0.5" w="41" h="4.5" bold="true" align="right">Importe</label>
      </header>
      <detail height="4.5">
        <field x="40" y="0" w="20" h="4.5" pipeline="PagosNominaDetPagosInfo" field="TIPO_SAT"/>
        <field x="60" y="0" w="20" h="4.5" pipeline="PagosNominaDetPagosInfo" field="CLAVE"/>
        <field x="80" y="0" w="70" h="4.5" pipeline="PagosNominaDetPagosInfo" field="NOMBRE"/>
        <field x="150" y="0" w="41" h="4.5" pipeline="PagosNominaDetPagosInfo" field="IMPORTE" format="$#,##0.00" align="right"/>
      </detail>
      <footer height="2"/>
    </subreport>
    <subreport pipeline="PagosNominaDetReten">
      <header height="7">
        <rect x="0" y="0" w="191.9" h="5.5" fill="#F2F2F2" width="0.1"/>
        <label x="1" y="0.5" w="30" h="4.5" bold="true">Deducciones</label>
        <label x="40" y="0.5" w="20" h="4.5" bold="true">Clave SAT</label>
        <label x="60" y="0.5" w="20" h="4.5" bold="true">Clave</label>
        <label x="80" y="0.5" w="60" h="4.5" bold="true">Concepto</label>
        <label x="150" y="0.5" w="41" h="4.5" bold="true" align="right">Importe</label>
      </header>
      <detail height="4.5">
        <field x="40" y="0" w="20" h="4.5" pipeline="PagosNominaDetReten" field="TIPO_SAT"/>
        <field x="60" y="0" w="20" h="4.5" pipeline="PagosNominaDetReten" field="CLAVE"/>
        <field x="80" y="0" w="70" h="4.5" pipeline="PagosNominaDetReten" field="NOMBRE"/>
        <field x="150" y="0" w="41" h="4.5" pipeline="PagosNominaDetReten" field="IMPORTE" format="$#,##0.00" align="right"/>
      </detail>
      <footer height="2"/>
    </subreport>
  </data>
</report>
'
WHERE ITEM_ID = 1;
COMMIT;
