-- Demo configuration database (scripts/demo): the printed CFDI forms in the folder
-- "CFDI": an invoice 4.0, a payment receipt (payments 2.0) and a withholding
-- certificate. Each prints the stored CFDI of REPOSITORIO_CFDI given by its search
-- field Cfdi_id (the demo company holds the public samples, ids 101 to 103).
-- Written by tools/demo/formas_cfdi.py from tools/demo/formas-cfdi/*.xml.
-- Ids from 101 on, apart from the other demo forms; the generators are moved past them.
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (101, 'CFDI', 0);
INSERT INTO RB_ITEM (ITEM_ID, FOLDER_ID, NAME, ITEM_TYPE, ITEM_SIZE, TEMPLATE)
VALUES (101, 101, 'Factura CFDI 4.0', 1, 5071, '<report name="Factura CFDI 4.0">
  <page paper="Carta" orientation="portrait" left="12" top="12" right="12" bottom="12"/>
  <pipeline name="Cfdi"><sql>SELECT CFDI_ID, UUID, XML FROM REPOSITORIO_CFDI WHERE CFDI_ID = :CFDI_ID</sql>
    <search name="Cfdi_id" param="CFDI_ID"/></pipeline>
  <script>
-- One column of the concepts table: the attribute of every concept, a line each.
function Columna(atributo)
  local t, i = {}, 0
  while CfdGetConcepto(i, ''Descripcion'') ~= '''' do
    t[#t + 1] = CfdGetConcepto(i, atributo)
    i = i + 1
  end
  return table.concat(t, ''\n'')
end
  </script>
  <data pipeline="Cfdi">
    <detail height="250" before-print="CfdLoadFromString(Campo(''Cfdi'', ''XML'')) Qr = Imagen() CfdGetQRCode(Qr)">
      <label x="0" y="0" w="190" h="8" size="14" bold="true" align="center">FACTURA</label>
      <expr x="0" y="10" w="120" h="5" bold="true">CfdGet(''Emisor'', ''Nombre'')</expr>
      <expr x="0" y="15" w="120" h="5">''RFC emisor: '' .. CfdGet(''Emisor'', ''Rfc'') .. ''   Régimen: '' .. CfdGetRegimenFiscalEmisor()</expr>
      <expr x="0" y="20" w="120" h="5">''Lugar de expedición: '' .. CfdGetLugarExpedicion()</expr>
      <expr x="125" y="10" w="65" h="5">''Serie y folio: '' .. CfdGet('''', ''Serie'') .. CfdGet('''', ''Folio'')</expr>
      <expr x="125" y="15" w="65" h="5">''Fecha: '' .. CfdGet('''', ''Fecha'')</expr>
      <expr x="125" y="20" w="65" h="5">''Versión: '' .. CfdGetCfdGetVersion()</expr>
      <label x="0" y="28" w="40" h="5" bold="true">Receptor</label>
      <expr x="0" y="33" w="190" h="5">CfdGetNombreFiscalReceptor()</expr>
      <expr x="0" y="38" w="190" h="5">''RFC receptor: '' .. CfdGet(''Receptor'', ''Rfc'') .. ''   Uso del CFDI: '' .. CfdGet(''Receptor'', ''UsoCFDI'') .. ''   Domicilio fiscal: '' .. CfdGetDomicilioFiscalReceptor()</expr>
      <line x1="0" y1="45" x2="190" y2="45"/>
      <label x="0" y="47" w="16" h="5" bold="true">Cantidad</label>
      <label x="17" y="47" w="14" h="5" bold="true">Unidad</label>
      <label x="32" y="47" w="20" h="5" bold="true">Clave</label>
      <label x="53" y="47" w="89" h="5" bold="true">Descripción</label>
      <label x="143" y="47" w="23" h="5" bold="true" align="right">Valor unitario</label>
      <label x="167" y="47" w="23" h="5" bold="true" align="right">Importe</label>
      <memo x="0" y="53" w="16" h="20" stretch="true" size="8" before-print="self.Text = Columna(''Cantidad'')"> </memo>
      <memo x="17" y="53" w="14" h="20" stretch="true" size="8" before-print="self.Text = Columna(''ClaveUnidad'')"> </memo>
      <memo x="32" y="53" w="20" h="20" stretch="true" size="8" before-print="self.Text = Columna(''ClaveProdServ'')"> </memo>
      <memo x="53" y="53" w="89" h="20" stretch="true" size="8" before-print="self.Text = Columna(''Descripcion'')"> </memo>
      <memo x="143" y="53" w="23" h="20" stretch="true" size="8" align="right" before-print="self.Text = Columna(''ValorUnitario'')"> </memo>
      <memo x="167" y="53" w="23" h="20" stretch="true" size="8" align="right" before-print="self.Text = Columna(''Importe'')"> </memo>
      <line x1="0" y1="76" x2="190" y2="76"/>
      <expr x="110" y="78" w="80" h="5" align="right">''Subtotal: '' .. CfdGet('''', ''SubTotal'')</expr>
      <expr x="110" y="83" w="80" h="5" align="right">''Descuento: '' .. CfdGet('''', ''Descuento'')</expr>
      <expr x="110" y="88" w="80" h="5" align="right" bold="true">''Total: '' .. CfdGet('''', ''Total'') .. '' '' .. CfdGet('''', ''Moneda'')</expr>
      <memo x="0" y="94" w="190" h="6" stretch="true" before-print="self.Text = ''Importe con letra: '' .. GetCantidadStr(tonumber(CfdGet('''', ''Total'')) or 0, false, true, ''PESOS'', ''M.N.'')"> </memo>
      <expr x="0" y="101" w="190" h="5">''Forma de pago: '' .. CfdGet('''', ''FormaPago'') .. ''   Método de pago: '' .. CfdGet('''', ''MetodoPago'')</expr>
      <expr x="0" y="108" w="190" h="5" bold="true">''Folio fiscal (UUID): '' .. Campo(''Cfdi'', ''UUID'')</expr>
      <expr x="0" y="113" w="190" h="5">''Certificado del emisor: '' .. CfdGetSerieCert() .. ''   Certificado del SAT: '' .. CfdGetSerieCertSat()</expr>
      <expr x="0" y="118" w="190" h="5">''Fecha y hora de certificación: '' .. (CfdGetSerieCertSat() ~= '''' and FormatDateTime(''dd/mm/yyyy hh:nn:ss'', CfdGetFechaHoraTimbrado()) or ''sin timbre'')</expr>
      <picture x="0" y="125" w="40" h="40" code="Qr"/>
      <label x="45" y="125" w="145" h="4" size="7" bold="true">Sello digital del CFDI</label>
      <memo x="45" y="129" w="145" h="10" size="6" before-print="self.Text = CfdGetSello()"> </memo>
      <label x="45" y="140" w="145" h="4" size="7" bold="true">Sello digital del SAT</label>
      <memo x="45" y="144" w="145" h="10" size="6" before-print="self.Text = CfdGetSelloSat()"> </memo>
      <label x="45" y="155" w="145" h="4" size="7" bold="true">Cadena original del complemento de certificación digital del SAT</label>
      <memo x="45" y="159" w="145" h="12" size="6" before-print="self.Text = CfdGetCadenaOriginalTimbre()"> </memo>
      <label x="0" y="175" w="190" h="5" size="7" align="center">Este documento es una representación impresa de un CFDI</label>
    </detail>
  </data>
</report>
');
INSERT INTO RB_ITEM (ITEM_ID, FOLDER_ID, NAME, ITEM_TYPE, ITEM_SIZE, TEMPLATE)
VALUES (102, 101, 'Recibo de pago CFDI 4.0', 1, 4130, '<report name="Recibo de pago CFDI 4.0">
  <page paper="Carta" orientation="portrait" left="12" top="12" right="12" bottom="12"/>
  <pipeline name="Cfdi"><sql>SELECT CFDI_ID, UUID, XML FROM REPOSITORIO_CFDI WHERE CFDI_ID = :CFDI_ID</sql>
    <search name="Cfdi_id" param="CFDI_ID"/></pipeline>
  <script>
function Pagos()
  local t = {}
  for i = 1, CfdGetComplPagosCount() - 1 do
    t[#t + 1] = ''Pago '' .. i .. '': fecha '' .. CfdGetComplPagosPago(i, ''FechaPago'') .. ''   forma de pago '' ..
      CfdGetComplPagosPago(i, ''FormaDePagoP'') .. ''   monto '' .. CfdGetComplPagosPago(i, ''Monto'') .. '' '' ..
      CfdGetComplPagosPago(i, ''MonedaP'') .. ''   operación '' .. CfdGetComplPagosPago(i, ''NumOperacion'')
    local d = string.gsub(CfdGetComplPagosPagoDoctosRelacionados(i), '','', '', '')
    if d ~= '''' then t[#t + 1] = ''  Documentos relacionados:\n  '' .. string.gsub(d, ''\r\n'', ''\n  '') end
  end
  return table.concat(t, ''\n'')
end
  </script>
  <data pipeline="Cfdi">
    <detail height="250" before-print="CfdLoadFromString(Campo(''Cfdi'', ''XML'')) CfdLoadFromStringComplPagos(Campo(''Cfdi'', ''XML'')) Qr = Imagen() CfdGetQRCode(Qr) Total, Moneda, Distintas = CfdGetTotalComplPagos('''', false)">
      <label x="0" y="0" w="190" h="8" size="14" bold="true" align="center">RECIBO ELECTRÓNICO DE PAGO</label>
      <expr x="0" y="10" w="120" h="5" bold="true">CfdGet(''Emisor'', ''Nombre'')</expr>
      <expr x="0" y="15" w="120" h="5">''RFC emisor: '' .. CfdGet(''Emisor'', ''Rfc'') .. ''   Régimen: '' .. CfdGetRegimenFiscalEmisor()</expr>
      <expr x="0" y="20" w="120" h="5">''Lugar de expedición: '' .. CfdGetLugarExpedicion()</expr>
      <expr x="125" y="10" w="65" h="5">''Serie y folio: '' .. CfdGet('''', ''Serie'') .. CfdGet('''', ''Folio'')</expr>
      <expr x="125" y="15" w="65" h="5">''Fecha: '' .. CfdGet('''', ''Fecha'')</expr>
      <label x="0" y="28" w="40" h="5" bold="true">Receptor</label>
      <expr x="0" y="33" w="190" h="5">CfdGetNombreFiscalReceptor()</expr>
      <expr x="0" y="38" w="190" h="5">''RFC receptor: '' .. CfdGet(''Receptor'', ''Rfc'') .. ''   Uso del CFDI: '' .. CfdGet(''Receptor'', ''UsoCFDI'')</expr>
      <line x1="0" y1="45" x2="190" y2="45"/>
      <label x="0" y="47" w="190" h="5" bold="true">Pagos</label>
      <memo x="0" y="53" w="190" h="20" stretch="true" size="7" before-print="self.Text = Pagos()"> </memo>
      <memo x="0" y="75" w="190" h="5" stretch="true" size="7" before-print="self.Text = ''Totales: '' .. CfdGetTotalesPagos()"> </memo>
      <line x1="0" y1="82" x2="190" y2="82"/>
      <expr x="100" y="84" w="90" h="5" align="right" bold="true">''Total pagado: '' .. NumStr(true, Total, 15, 2, 2, ''N'') .. '' '' .. Moneda</expr>
      <memo x="0" y="90" w="190" h="6" stretch="true" before-print="self.Text = ''Importe con letra: '' .. GetCantidadStr(Total, false, true, ''PESOS'', ''M.N.'')"> </memo>
      <expr x="0" y="98" w="190" h="5" bold="true">''Folio fiscal (UUID): '' .. Campo(''Cfdi'', ''UUID'')</expr>
      <expr x="0" y="103" w="190" h="5">''Certificado del emisor: '' .. CfdGetSerieCert() .. ''   Certificado del SAT: '' .. CfdGetSerieCertSat()</expr>
      <expr x="0" y="108" w="190" h="5">''Fecha y hora de certificación: '' .. (CfdGetSerieCertSat() ~= '''' and FormatDateTime(''dd/mm/yyyy hh:nn:ss'', CfdGetFechaHoraTimbrado()) or ''sin timbre'')</expr>
      <picture x="0" y="115" w="40" h="40" code="Qr"/>
      <label x="45" y="115" w="145" h="4" size="7" bold="true">Sello digital del CFDI</label>
      <memo x="45" y="119" w="145" h="10" size="6" before-print="self.Text = CfdGetSello()"> </memo>
      <label x="45" y="130" w="145" h="4" size="7" bold="true">Sello digital del SAT</label>
      <memo x="45" y="134" w="145" h="10" size="6" before-print="self.Text = CfdGetSelloSat()"> </memo>
      <label x="45" y="145" w="145" h="4" size="7" bold="true">Cadena original del complemento de certificación digital del SAT</label>
      <memo x="45" y="149" w="145" h="12" size="6" before-print="self.Text = CfdGetCadenaOriginalTimbre()"> </memo>
      <label x="0" y="165" w="190" h="5" size="7" align="center">Este documento es una representación impresa de un CFDI</label>
    </detail>
  </data>
</report>
');
INSERT INTO RB_ITEM (ITEM_ID, FOLDER_ID, NAME, ITEM_TYPE, ITEM_SIZE, TEMPLATE)
VALUES (103, 101, 'Constancia de retenciones', 1, 4008, '<report name="Constancia de retenciones">
  <page paper="Carta" orientation="portrait" left="12" top="12" right="12" bottom="12"/>
  <pipeline name="Cfdi"><sql>SELECT CFDI_ID, UUID, XML FROM REPOSITORIO_CFDI WHERE CFDI_ID = :CFDI_ID</sql>
    <search name="Cfdi_id" param="CFDI_ID"/></pipeline>
  <script>
-- The attribute of the first element of the certificate''s XML that carries it.
function Dato(nombre)
  return string.match(Xml, ''[%s]'' .. nombre .. ''="([^"]*)"'') or ''''
end
function Retenciones()
  local t = {}
  for e in string.gmatch(Xml, ''&lt;retenciones:ImpRetenidos[^>]*>'') do
    local function a(n) return string.match(e, n .. ''="([^"]*)"'') or '''' end
    t[#t + 1] = ''Impuesto '' .. a(''ImpuestoRet'') .. ''   base '' .. a(''BaseRet'') .. ''   retenido '' .. a(''MontoRet'') ..
      ''   tipo de pago '' .. a(''TipoPagoRet'')
  end
  return table.concat(t, ''\n'')
end
  </script>
  <data pipeline="Cfdi">
    <detail height="250" before-print="Xml = Campo(''Cfdi'', ''XML'') CfdLoadFromStringConstRet(Xml) Qr = Imagen() CfdGetQRCode(Qr)">
      <label x="0" y="0" w="190" h="8" size="14" bold="true" align="center">CONSTANCIA DE RETENCIONES E INFORMACIÓN DE PAGOS</label>
      <expr x="0" y="10" w="120" h="5" bold="true">Dato(''NomDenRazSocE'')</expr>
      <expr x="0" y="15" w="120" h="5">''RFC emisor: '' .. Dato(''RfcE'') .. ''   Régimen: '' .. CfdGetRegimenFiscalEmisor()</expr>
      <expr x="125" y="10" w="65" h="5">''Folio interno: '' .. CfdGet('''', ''FolioInt'')</expr>
      <expr x="125" y="15" w="65" h="5">''Fecha: '' .. CfdGet('''', ''FechaExp'')</expr>
      <expr x="125" y="20" w="65" h="5">''Clave de retención: '' .. CfdGet('''', ''CveRetenc'')</expr>
      <label x="0" y="28" w="40" h="5" bold="true">Receptor</label>
      <expr x="0" y="33" w="190" h="5">Dato(''NomDenRazSocR'') .. ''   ('' .. Dato(''NacionalidadR'') .. '')''</expr>
      <expr x="0" y="38" w="190" h="5">''RFC receptor: '' .. Dato(''RfcR'') .. ''   Registro tributario: '' .. Dato(''NumRegIdTribR'')</expr>
      <expr x="0" y="43" w="190" h="5">''Periodo: '' .. Dato(''MesIni'') .. '' a '' .. Dato(''MesFin'') .. '' de '' .. Dato(''Ejercicio'')</expr>
      <line x1="0" y1="50" x2="190" y2="50"/>
      <expr x="0" y="52" w="190" h="5">''Monto total de la operación: '' .. Dato(''MontoTotOperacion'') .. ''   gravado: '' .. Dato(''MontoTotGrav'') .. ''   exento: '' .. Dato(''MontoTotExent'') .. ''   retenido: '' .. Dato(''MontoTotRet'')</expr>
      <memo x="0" y="58" w="190" h="10" stretch="true" size="8" before-print="self.Text = Retenciones()"> </memo>
      <memo x="0" y="70" w="190" h="6" stretch="true" before-print="self.Text = ''Importe con letra: '' .. GetCantidadStr(tonumber(Dato(''MontoTotOperacion'')) or 0, false, true, ''PESOS'', ''M.N.'')"> </memo>
      <expr x="0" y="78" w="190" h="5" bold="true">''Folio fiscal (UUID): '' .. Campo(''Cfdi'', ''UUID'')</expr>
      <expr x="0" y="83" w="190" h="5">''Certificado del emisor: '' .. CfdGetSerieCert() .. ''   Certificado del SAT: '' .. CfdGetSerieCertSat()</expr>
      <expr x="0" y="88" w="190" h="5">''Fecha y hora de certificación: '' .. (CfdGetSerieCertSat() ~= '''' and FormatDateTime(''dd/mm/yyyy hh:nn:ss'', CfdGetFechaHoraTimbrado()) or ''sin timbre'')</expr>
      <picture x="0" y="95" w="40" h="40" code="Qr"/>
      <label x="45" y="95" w="145" h="4" size="7" bold="true">Sello digital</label>
      <memo x="45" y="99" w="145" h="10" size="6" before-print="self.Text = CfdGetSello()"> </memo>
      <label x="45" y="110" w="145" h="4" size="7" bold="true">Sello digital del SAT</label>
      <memo x="45" y="114" w="145" h="10" size="6" before-print="self.Text = CfdGetSelloSat()"> </memo>
      <label x="45" y="125" w="145" h="4" size="7" bold="true">Cadena original del complemento de certificación digital del SAT</label>
      <memo x="45" y="129" w="145" h="12" size="6" before-print="self.Text = CfdGetCadenaOriginalTimbre()"> </memo>
      <label x="0" y="145" w="190" h="5" size="7" align="center">Este documento es una representación impresa de un CFDI de retenciones</label>
    </detail>
  </data>
</report>
');
SET GENERATOR GEN_RB_FOLDER_ID TO 101;
SET GENERATOR GEN_RB_ITEM_ID TO 103;
COMMIT;
