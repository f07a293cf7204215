// Complement mappers: each one's original string against the authority's stylesheet on
// hand-made elements, and round trips element -> model -> element that validate.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/documents/CompSatMapperFactoryBrl.h"
#include "cfdi/documents/ComplSatAcreditamientoIepsMapperBrl.h"
#include "cfdi/documents/ComplSatCartaPorteMapperBrl.h"
#include "cfdi/documents/ComplSatCartaPorteMapperV1Brl.h"
#include "cfdi/documents/ComplSatComercioExtMapperBrl.h"
#include "cfdi/documents/ComplSatDividendosMapperV1Brl.h"
#include "cfdi/documents/ComplSatDonatMapperBrl.h"
#include "cfdi/documents/ComplSatIeduMapperBrl.h"
#include "cfdi/documents/ComplSatImpLocalMapperBrl.h"
#include "cfdi/documents/ComplSatIneMapperBrl.h"
#include "cfdi/documents/ComplSatLeyendasFiscMapperBrl.h"
#include "cfdi/documents/ComplSatMapperFactoryBrl.h"
#include "cfdi/documents/ComplSatNotariosMapperBrl.h"
#include "cfdi/documents/ComplSatPagosExtranjerosMapperBrl.h"
#include "cfdi/documents/ComplSatPagosMapperBrl.h"
#include "cfdi/documents/ComplSatServParcialesConstMapperBrl.h"
#include "cfdi/documents/SelloCompSatBrl.h"
#include "cfdi_test_util.h"
#include "complementos_util.h"
#include "platform/xml/XmlDom.h"
#include "support/test_env.h"

namespace brl {
namespace {

using namespace cfditest;

// The element built again from the model read out of it, as text.
template <class Mapper>
std::string Reescribe(const std::string& xml) {
    // The mapper is chosen by type and not through the factory, so each instantiation is a plain
    // function whose address fits in the tables below.
    Mapper m;
    auto modelo = m.XmlToComplSat(xml);
    // The node is built from the model alone, so anything the mapper failed to read is missing
    // from the result. That is what makes the round trips a test of reading and writing together.
    m.SetNodeFromComplSat(*modelo);
    return m.Nodo()->XML();
}

// One element with all that is needed to check it. The same name may appear in several rows, since
// one element can't show each choice a complement allows, such as resident and non-resident
// beneficiaries.
struct Complemento {
    const char* Nombre;
    // Goes to the factory together with the name, so the pair must be one the factory knows.
    const char* Version;
    const char* Hoja;     // stylesheet under www.sat.gob.mx
    const char* Esquema;  // schema under www.sat.gob.mx; null when the complement is read only
    // Null marks a row that is only read; the round trips skip it, and so its null schema is never
    // used. Set both or neither.
    std::string (*Reescribe)(const std::string&);
    // Parsed on its own, without a document around it, so its root has to declare the prefix it
    // uses.
    std::string Xml;
};

// Shared by the stylesheet test and the round trips, so a new row is checked by both. The contents
// are chosen for the places where mapper and stylesheet could part: runs of blanks and line breaks
// inside values, optional attributes present and missing, repeated elements, and local taxes with
// transfers and withholdings interleaved.
const std::vector<Complemento>& Complementos() {
    // Built on the first call and kept until the program ends, so the returned reference and the
    // pointers taken from the rows stay valid.
    static const std::vector<Complemento> t = {
        {"dividendos:Dividendos", "1.0", "esquemas/retencionpago/1/dividendos/dividendos.xslt",
         "esquemas/retencionpago/1/dividendos/dividendos.xsd", &Reescribe<TbrlComplSatDividendosMapperV1>,
         R"(<dividendos:Dividendos xmlns:dividendos="http://www.sat.gob.mx/esquemas/retencionpago/1/dividendos" Version="1.0">
  <dividendos:DividOUtil CveTipDivOUtil="01" MontISRAcredRetMexico="100.00" MontISRAcredRetExtranjero="0.00"
     MontRetExtDivExt="  5.00 " TipoSocDistrDiv="Sociedad Nacional" MontDivAcumNal="250.50"/>
  <dividendos:Remanente ProporcionRem="0.25"/>
</dividendos:Dividendos>)"},
        {"dividendos:Dividendos", "1.0", "esquemas/retencionpago/1/dividendos/dividendos.xslt",
         "esquemas/retencionpago/1/dividendos/dividendos.xsd", &Reescribe<TbrlComplSatDividendosMapperV1>,
         R"(<dividendos:Dividendos xmlns:dividendos="http://www.sat.gob.mx/esquemas/retencionpago/1/dividendos" Version="1.0">
  <dividendos:DividOUtil CveTipDivOUtil="02" MontISRAcredRetMexico="1" MontISRAcredRetExtranjero="2"
     TipoSocDistrDiv="Sociedad Extranjera" MontISRAcredNal="3" MontDivAcumExt="4"/>
</dividendos:Dividendos>)"},
        {"pagosaextranjeros:Pagosaextranjeros", "1.0",
         "esquemas/retencionpago/1/pagosaextranjeros/pagosaextranjeros.xslt",
         "esquemas/retencionpago/1/pagosaextranjeros/pagosaextranjeros.xsd",
         &Reescribe<TbrlComplSatPagosExtranjerosMapperV1>,
         R"(<pagosaextranjeros:Pagosaextranjeros xmlns:pagosaextranjeros="http://www.sat.gob.mx/esquemas/retencionpago/1/pagosaextranjeros" Version="1.0" EsBenefEfectDelCobro="NO">
  <pagosaextranjeros:NoBeneficiario PaisDeResidParaEfecFisc="US" ConceptoPago="1" DescripcionConcepto="Regalías
   por   derechos"/>
</pagosaextranjeros:Pagosaextranjeros>)"},
        {"pagosaextranjeros:Pagosaextranjeros", "1.0",
         "esquemas/retencionpago/1/pagosaextranjeros/pagosaextranjeros.xslt",
         "esquemas/retencionpago/1/pagosaextranjeros/pagosaextranjeros.xsd",
         &Reescribe<TbrlComplSatPagosExtranjerosMapperV1>,
         R"(<pagosaextranjeros:Pagosaextranjeros xmlns:pagosaextranjeros="http://www.sat.gob.mx/esquemas/retencionpago/1/pagosaextranjeros" Version="1.0" EsBenefEfectDelCobro="SI">
  <pagosaextranjeros:Beneficiario RFC="AAA010101AAA" CURP="AAAA010101HDFRRN09" NomDenRazSocB="Beneficiaria SA" ConceptoPago="2" DescripcionConcepto="Intereses"/>
</pagosaextranjeros:Pagosaextranjeros>)"},
        {"pago20:Pagos", "2.0", "sitio_internet/cfd/Pagos/Pagos20.xslt", "sitio_internet/cfd/Pagos/Pagos20.xsd",
         &Reescribe<TbrlComplSatPagosMapperV2>,
         R"(<pago20:Pagos xmlns:pago20="http://www.sat.gob.mx/Pagos20" Version="2.0">
  <pago20:Totales TotalRetencionesIVA="10.00" TotalTrasladosBaseIVA16="100.00" TotalTrasladosImpuestoIVA16="16.00" MontoTotalPagos="116.00"/>
  <pago20:Pago FechaPago="2023-01-01T12:00:00" FormaDePagoP="03" MonedaP="MXN" TipoCambioP="1" Monto="116.00" NumOperacion="  op 1  ">
    <pago20:DoctoRelacionado IdDocumento="970e4f32-0fe0-11e7-93ae-92361f002671" Serie="A" MonedaDR="MXN" EquivalenciaDR="1" NumParcialidad="1" ImpSaldoAnt="200.00" ImpPagado="116.00" ImpSaldoInsoluto="84.00" ObjetoImpDR="02">
      <pago20:ImpuestosDR>
        <pago20:RetencionesDR>
          <pago20:RetencionDR BaseDR="100.00" ImpuestoDR="002" TipoFactorDR="Tasa" TasaOCuotaDR="0.100000" ImporteDR="10.00"/>
        </pago20:RetencionesDR>
        <pago20:TrasladosDR>
          <pago20:TrasladoDR BaseDR="100.00" ImpuestoDR="002" TipoFactorDR="Tasa" TasaOCuotaDR="0.160000" ImporteDR="16.00"/>
          <pago20:TrasladoDR BaseDR="5.00" ImpuestoDR="002" TipoFactorDR="Exento"/>
        </pago20:TrasladosDR>
      </pago20:ImpuestosDR>
    </pago20:DoctoRelacionado>
    <pago20:DoctoRelacionado IdDocumento="970e4f32-0fe0-11e7-93ae-92361f002672" MonedaDR="USD" EquivalenciaDR="0.05" NumParcialidad="2" ImpSaldoAnt="10" ImpPagado="10" ImpSaldoInsoluto="0" ObjetoImpDR="01"/>
    <pago20:ImpuestosP>
      <pago20:RetencionesP>
        <pago20:RetencionP ImpuestoP="002" ImporteP="10.00"/>
      </pago20:RetencionesP>
      <pago20:TrasladosP>
        <pago20:TrasladoP BaseP="100.00" ImpuestoP="002" TipoFactorP="Tasa" TasaOCuotaP="0.160000" ImporteP="16.00"/>
      </pago20:TrasladosP>
    </pago20:ImpuestosP>
  </pago20:Pago>
  <pago20:Pago FechaPago="2023-01-02T12:00:00" FormaDePagoP="01" MonedaP="MXN" Monto="1.00">
    <pago20:DoctoRelacionado IdDocumento="970e4f32-0fe0-11e7-93ae-92361f002673" MonedaDR="MXN" NumParcialidad="3" ImpSaldoAnt="1" ImpPagado="1" ImpSaldoInsoluto="0" ObjetoImpDR="01"/>
  </pago20:Pago>
</pago20:Pagos>)"},
        {"pago10:Pagos", "1.0", "sitio_internet/cfd/Pagos/Pagos10.xslt", "sitio_internet/cfd/Pagos/Pagos10.xsd",
         &Reescribe<TbrlComplSatPagosMapperV1>,
         R"(<pago10:Pagos xmlns:pago10="http://www.sat.gob.mx/Pagos" Version="1.0">
  <pago10:Pago FechaPago="2017-01-01T12:00:00" FormaDePagoP="03" MonedaP="MXN" Monto="100.00" RfcEmisorCtaOrd="BBA830831LJ2" CtaOrdenante="1234567890">
    <pago10:DoctoRelacionado IdDocumento="970e4f32-0fe0-11e7-93ae-92361f002671" Folio="12" MonedaDR="MXN" MetodoDePagoDR="PPD" NumParcialidad="1" ImpSaldoAnt="300" ImpPagado="100" ImpSaldoInsoluto="200"/>
    <pago10:DoctoRelacionado IdDocumento="970e4f32-0fe0-11e7-93ae-92361f002672" MonedaDR="USD" TipoCambioDR="18.5" MetodoDePagoDR="PPD"/>
  </pago10:Pago>
</pago10:Pagos>)"},
        {"implocal:ImpuestosLocales", "1.0", "sitio_internet/cfd/implocal/implocal.xslt",
         "sitio_internet/cfd/implocal/implocal.xsd", &Reescribe<TbrlComplSatImpLocalMapperV1>,
         R"(<implocal:ImpuestosLocales xmlns:implocal="http://www.sat.gob.mx/implocal" version="1.0" TotaldeRetenciones="3.00" TotaldeTraslados="7.00">
  <implocal:TrasladosLocales ImpLocTrasladado="ISH" TasadeTraslado="3.00" Importe="3.00"/>
  <implocal:RetencionesLocales ImpLocRetenido="Cedular" TasadeRetencion="1.50" Importe="1.50"/>
  <implocal:TrasladosLocales ImpLocTrasladado="Hospedaje" TasadeTraslado="4.00" Importe="4.00"/>
  <implocal:RetencionesLocales ImpLocRetenido="Obra" TasadeRetencion="1.50" Importe="1.50"/>
</implocal:ImpuestosLocales>)"},
        {"leyendasFisc:LeyendasFiscales", "1.0", "sitio_internet/cfd/leyendasFiscales/leyendasFisc.xslt",
         "sitio_internet/cfd/leyendasFiscales/leyendasFisc.xsd", &Reescribe<TbrlComplSatLeyendasFiscMapperV1>,
         R"(<leyendasFisc:LeyendasFiscales xmlns:leyendasFisc="http://www.sat.gob.mx/leyendasFiscales" version="1.0">
  <leyendasFisc:Leyenda disposicionFiscal="RESDERAUTH" norma="Artículo 2" textoLeyenda="Primera leyenda"/>
  <leyendasFisc:Leyenda textoLeyenda="Segunda   leyenda"/>
  <leyendasFisc:Leyenda norma="Regla 3" textoLeyenda="Tercera"/>
</leyendasFisc:LeyendasFiscales>)"},
        {"ine:INE", "1.1", "sitio_internet/cfd/ine/ine11.xslt", "sitio_internet/cfd/ine/ine11.xsd",
         &Reescribe<TbrlComplSatIneMapperV11>,
         R"(<ine:INE xmlns:ine="http://www.sat.gob.mx/ine" Version="1.1" TipoProceso="Ordinario" TipoComite="Ejecutivo Nacional" IdContabilidad="7">
</ine:INE>)"},
        {"ine:INE", "1.1", "sitio_internet/cfd/ine/ine11.xslt", "sitio_internet/cfd/ine/ine11.xsd",
         &Reescribe<TbrlComplSatIneMapperV11>,
         R"(<ine:INE xmlns:ine="http://www.sat.gob.mx/ine" Version="1.1" TipoProceso="Campaña">
  <ine:Entidad ClaveEntidad="AGU" Ambito="Local">
    <ine:Contabilidad IdContabilidad="123456"/>
    <ine:Contabilidad IdContabilidad="42"/>
  </ine:Entidad>
  <ine:Entidad ClaveEntidad="BCN" Ambito="Federal"/>
</ine:INE>)"},
        {"ine:INE", "1.0", "sitio_internet/cfd/ine/ine10.xslt", "sitio_internet/cfd/ine/ine10.xsd",
         &Reescribe<TbrlComplSatIneMapperV1>,
         R"(<ine:INE xmlns:ine="http://www.sat.gob.mx/ine" Version="1.0" TipoProceso="Precampaña">
  <ine:Entidad ClaveEntidad="CHP"><ine:Contabilidad IdContabilidad="1"/></ine:Entidad>
</ine:INE>)"},
        {"donat:Donatarias", "1.1", "sitio_internet/cfd/donat/donat11.xslt", "sitio_internet/cfd/donat/donat11.xsd",
         &Reescribe<TbrlComplSatDonatMapperV11>,
         R"(<donat:Donatarias xmlns:donat="http://www.sat.gob.mx/donat" version="1.1" noAutorizacion="123" fechaAutorizacion="2015-01-01" leyenda="Este comprobante ampara un donativo"/>)"},
        {"cce:ComercioExterior", "1.0", "sitio_internet/cfd/ComercioExterior/ComercioExterior10.xslt",
         "sitio_internet/cfd/ComercioExterior/ComercioExterior10.xsd", &Reescribe<TbrlComplSatComercioExtMapperV1>,
         R"(<cce:ComercioExterior xmlns:cce="http://www.sat.gob.mx/ComercioExterior" Version="1.0" TipoOperacion="2" ClaveDePedimento="A1" CertificadoOrigen="1" NumCertificadoOrigen="CERT 0001" NumeroExportadorConfiable="EXP  77" Incoterm="FOB" Subdivision="0" Observaciones="Primera
   exportación" TipoCambioUSD="17.5000" TotalUSD="57.14">
  <cce:Emisor Curp="OISC100101HTCRZR09"/>
  <cce:Receptor Curp="OISC100101HTCRZR09" NumRegIdTrib="123456789"/>
  <cce:Destinatario NumRegIdTrib="987654321" Rfc="AAA010101AAA" Curp="OISC100101HTCRZR09" Nombre="Houston Warehouse">
    <cce:Domicilio Calle="Harbor Road" NumeroExterior="7" NumeroInterior="B" Colonia="Port" Localidad="Houston" Referencia="Dock 3" Municipio="Harris" Estado="TX" Pais="USA" CodigoPostal="77002"/>
  </cce:Destinatario>
  <cce:Mercancias>
    <cce:Mercancia NoIdentificacion="M1" FraccionArancelaria="84713001" CantidadAduana="1.5" UnidadAduana="6" ValorUnitarioAduana="28.57" ValorDolares="42.85">
      <cce:DescripcionesEspecificas Marca="Acme" Modelo="X1" SubModelo="Pro" NumeroSerie="SN001"/>
      <cce:DescripcionesEspecificas Marca="Acme"/>
    </cce:Mercancia>
    <cce:Mercancia NoIdentificacion="M2" ValorDolares="14.29"/>
  </cce:Mercancias>
</cce:ComercioExterior>)"},
        // Read only: leading zeros of the whole numbers go into the string as written.
        {"cce:ComercioExterior", "1.0", "sitio_internet/cfd/ComercioExterior/ComercioExterior10.xslt", nullptr, nullptr,
         R"(<cce:ComercioExterior xmlns:cce="http://www.sat.gob.mx/ComercioExterior" Version="1.0" TipoOperacion="A" CertificadoOrigen="01" Subdivision=" 1 ">
  <cce:Receptor NumRegIdTrib="123456789"/>
  <cce:Mercancias><cce:Mercancia NoIdentificacion="M1" ValorDolares="1"/></cce:Mercancias>
</cce:ComercioExterior>)"},
        // Sea, air and rail transport, lessees and notified parties.
        {"cartaporte:CartaPorte", "1.0", "sitio_internet/cfd/CartaPorte/CartaPorte.xslt",
         "sitio_internet/cfd/CartaPorte/CartaPorte.xsd", &Reescribe<TbrlComplSatCartaPorteMapperV1>,
         R"(<cartaporte:CartaPorte xmlns:cartaporte="http://www.sat.gob.mx/CartaPorte" Version="1.0" TranspInternac="Sí" EntradaSalidaMerc="Salida" ViaEntradaSalida="02" TotalDistRec="1500">
  <cartaporte:Ubicaciones>
    <cartaporte:Ubicacion>
      <cartaporte:Origen IDOrigen="OR000001" NombreRemitente="Remitente" NumEstacion="PM001" NombreEstacion="Manzanillo" NavegacionTrafico="Altura" FechaHoraSalida="2021-06-01T12:00:00"/>
    </cartaporte:Ubicacion>
    <cartaporte:Ubicacion DistanciaRecorrida="1500">
      <cartaporte:Destino IDDestino="DE000002" NombreDestinatario="Destinatario" NumRegIdTrib="123456789" ResidenciaFiscal="USA" FechaHoraProgLlegada="2021-06-09T12:00:00"/>
      <cartaporte:Domicilio Calle="Harbor Road" Estado="CA" Pais="USA" CodigoPostal="90731"/>
    </cartaporte:Ubicacion>
  </cartaporte:Ubicaciones>
  <cartaporte:Mercancias NumTotalMercancias="2" PesoBrutoTotal="1200.000" UnidadPeso="KGM" PesoNetoTotal="1100.000" CargoPorTasacion="15.00">
    <cartaporte:Mercancia BienesTransp="10101500" Descripcion="Perros" Cantidad="2" ClaveUnidad="H87" PesoEnKg="600" ValorMercancia="1000.00" Moneda="MXN">
      <cartaporte:DetalleMercancia UnidadPeso="KGM" PesoBruto="600" PesoNeto="550" PesoTara="50" NumPiezas="2"/>
    </cartaporte:Mercancia>
    <cartaporte:Mercancia BienesTransp="10101500" Descripcion="Gatos" Cantidad="1" ClaveUnidad="H87" PesoEnKg="600"/>
    <cartaporte:TransporteMaritimo PermSCT="TPTM01" NumPermisoSCT="PERM123" NombreAseg="Seguros Marinos" NumPolizaSeguro="POL-99" TipoEmbarcacion="B01" Matricula="MAT12345" NumeroOMI="IMO1234567" AnioEmbarcacion="2015" NombreEmbarc="Estrella   del Mar" NacionalidadEmbarc="MEX" UnidadesDeArqBruto="1500.500" TipoCarga="CGS" NumCertITC="ITC-001" Eslora="120.50" Manga="20.00" Calado="8.25" LineaNaviera="Naviera SA" NombreAgenteNaviero="Agente Uno" NumAutorizacionNaviero="ANC001/2022" NumViaje="V-22" NumConocEmbarc="BL-0001">
      <cartaporte:Contenedor MatriculaContenedor="ABCU1234567" TipoContenedor="CM001" NumPrecinto="PR12345"/>
      <cartaporte:Contenedor MatriculaContenedor="ABCU7654321" TipoContenedor="CM002"/>
    </cartaporte:TransporteMaritimo>
    <cartaporte:TransporteAereo PermSCT="TPTA01" NumPermisoSCT="AER-1" MatriculaAeronave="XA-ABC" NombreAseg="Seguros Aéreos" NumPolizaSeguro="POL-7" NumeroGuia="GUIA12345678" LugarContrato="Monterrey" RFCTransportista="AAA010101AAA" CodigoTransportista="CA001" NumRegIdTribTranspor="123456789" ResidenciaFiscalTranspor="USA" NombreTransportista="Air Cargo" RFCEmbarcador="BASJ600902KL9" NumRegIdTribEmbarc="987654321" ResidenciaFiscalEmbarc="CAN" NombreEmbarcador="Embarcador"/>
    <cartaporte:TransporteFerroviario TipoDeServicio="TS01" NombreAseg="Seguros Férreos" NumPolizaSeguro="POL-3" Concesionario="AAA010101AAA">
      <cartaporte:DerechosDePaso TipoDerechoDePaso="CDP001" KilometrajePagado="100.50"/>
      <cartaporte:DerechosDePaso TipoDerechoDePaso="CDP002" KilometrajePagado="20"/>
      <cartaporte:Carro TipoCarro="TC01" MatriculaCarro="CAR123" GuiaCarro="G1" ToneladasNetasCarro="10.500">
        <cartaporte:Contenedor TipoContenedor="TC01" PesoContenedorVacio="2.000" PesoNetoMercancia="8.500"/>
        <cartaporte:Contenedor TipoContenedor="TC02" PesoContenedorVacio="1" PesoNetoMercancia="2"/>
      </cartaporte:Carro>
      <cartaporte:Carro TipoCarro="TC02" MatriculaCarro="CAR456" GuiaCarro="G2" ToneladasNetasCarro="5"/>
    </cartaporte:TransporteFerroviario>
  </cartaporte:Mercancias>
  <cartaporte:FiguraTransporte CveTransporte="02">
    <cartaporte:Operadores>
      <cartaporte:Operador RFCOperador="BASJ600902KL9" NumLicencia="LIC123456"/>
      <cartaporte:Operador NombreOperador="Foreign Operator" NumRegIdTribOperador="555666777" ResidenciaFiscalOperador="USA"/>
    </cartaporte:Operadores>
    <cartaporte:Arrendatario RFCArrendatario="AAA010101AAA" NombreArrendatario="Arrendadora   SA">
      <cartaporte:Domicilio Calle="Tres" NumeroExterior="10" Colonia="Centro" Municipio="Guadalajara" Estado="JAL" Pais="MEX" CodigoPostal="44100"/>
    </cartaporte:Arrendatario>
    <cartaporte:Arrendatario NombreArrendatario="Lessor Inc" NumRegIdTribArrendatario="112233445" ResidenciaFiscalArrendatario="USA"/>
    <cartaporte:Notificado RFCNotificado="BASJ600902KL9" NombreNotificado="Notificado Uno">
      <cartaporte:Domicilio Calle="Cuatro" Estado="JAL" Pais="MEX" CodigoPostal="44100"/>
    </cartaporte:Notificado>
    <cartaporte:Notificado NombreNotificado="Notified Party" NumRegIdTribNotificado="998877665" ResidenciaFiscalNotificado="CAN"/>
  </cartaporte:FiguraTransporte>
</cartaporte:CartaPorte>)"},
        // Read only: whole numbers with leading zeros, a ship without its year and a good
        // detail without pieces (both optional), and the air transport alone.
        {"cartaporte:CartaPorte", "1.0", "sitio_internet/cfd/CartaPorte/CartaPorte.xslt", nullptr, nullptr,
         R"(<cartaporte:CartaPorte xmlns:cartaporte="http://www.sat.gob.mx/CartaPorte" Version="1.0" TranspInternac="No">
  <cartaporte:Ubicaciones>
    <cartaporte:Ubicacion><cartaporte:Origen FechaHoraSalida="2021-06-01T12:00:00"/></cartaporte:Ubicacion>
    <cartaporte:Ubicacion><cartaporte:Destino FechaHoraProgLlegada="2021-06-02T12:00:00"/></cartaporte:Ubicacion>
  </cartaporte:Ubicaciones>
  <cartaporte:Mercancias NumTotalMercancias="03">
    <cartaporte:Mercancia BienesTransp="10101500" PesoEnKg="1">
      <cartaporte:DetalleMercancia UnidadPeso="KGM" PesoBruto="1" PesoNeto="1" PesoTara="0"/>
    </cartaporte:Mercancia>
    <cartaporte:TransporteMaritimo TipoEmbarcacion="B01" Matricula="MAT12345" NumeroOMI="IMO1234567" NombreEmbarc="Sin año" NacionalidadEmbarc="MEX" UnidadesDeArqBruto="1" TipoCarga="CGS" NumCertITC="ITC" NombreAgenteNaviero="Agente" NumAutorizacionNaviero="ANC001/2022">
      <cartaporte:Contenedor MatriculaContenedor="ABCU1234567" TipoContenedor="CM001"/>
    </cartaporte:TransporteMaritimo>
    <cartaporte:TransporteAereo PermSCT="TPTA02" NumPermisoSCT="AER-2" MatriculaAeronave="XA-XYZ" NumeroGuia="GUIA87654321" CodigoTransportista="CA002"/>
  </cartaporte:Mercancias>
  <cartaporte:FiguraTransporte CveTransporte="03">
    <cartaporte:Notificado NombreNotificado="Solo notificado"/>
  </cartaporte:FiguraTransporte>
</cartaporte:CartaPorte>)"},
        {"iedu:instEducativas", "1.0", "sitio_internet/cfd/iedu/iedu.xslt", "sitio_internet/cfd/iedu/iedu.xsd",
         &Reescribe<TbrlComplSatIeduMapperV1>,
         R"(<iedu:instEducativas xmlns:iedu="http://www.sat.gob.mx/iedu" version="1.0" nombreAlumno="Niño Uno" CURP="AAAA010101HDFRRN09" nivelEducativo="Primaria" autRVOE="123"/>)"},
        {"aieps:acreditamientoIEPS", "1.0", "sitio_internet/cfd/acreditamiento/AcreditamientoIEPS10.xslt",
         "sitio_internet/cfd/acreditamiento/AcreditamientoIEPS10.xsd", &Reescribe<TbrlComplSatAcreditamientoIepsMapperV1>,
         R"(<aieps:acreditamientoIEPS xmlns:aieps="http://www.sat.gob.mx/acreditamiento" Version="1.0" TAR="617"/>)"},
        {"cartaporte:CartaPorte", "1.0", "sitio_internet/cfd/CartaPorte/CartaPorte.xslt",
         "sitio_internet/cfd/CartaPorte/CartaPorte.xsd", &Reescribe<TbrlComplSatCartaPorteMapperV1>,
         R"(<cartaporte:CartaPorte xmlns:cartaporte="http://www.sat.gob.mx/CartaPorte" Version="1.0" TranspInternac="No" TotalDistRec="120">
  <cartaporte:Ubicaciones>
    <cartaporte:Ubicacion DistanciaRecorrida="1">
      <cartaporte:Origen IDOrigen="OR000001" RFCRemitente="AAA010101AAA" FechaHoraSalida="2021-06-01T12:00:00"/>
      <cartaporte:Domicilio Calle="Uno" Estado="JAL" Pais="MEX" CodigoPostal="44100"/>
    </cartaporte:Ubicacion>
    <cartaporte:Ubicacion DistanciaRecorrida="120">
      <cartaporte:Destino IDDestino="DE000002" RFCDestinatario="AAA010101AAA" FechaHoraProgLlegada="2021-06-02T12:00:00"/>
    </cartaporte:Ubicacion>
  </cartaporte:Ubicaciones>
  <cartaporte:Mercancias NumTotalMercancias="1" PesoBrutoTotal="10.000">
    <cartaporte:Mercancia BienesTransp="10101500" Descripcion="Perros" Cantidad="1" ClaveUnidad="H87" PesoEnKg="10">
      <cartaporte:CantidadTransporta Cantidad="1" IDOrigen="OR000001" IDDestino="DE000002"/>
      <cartaporte:DetalleMercancia UnidadPeso="KGM" PesoBruto="10" PesoNeto="9" PesoTara="1" NumPiezas="3"/>
    </cartaporte:Mercancia>
    <cartaporte:AutotransporteFederal PermSCT="TPAF01" NumPermisoSCT="123" NombreAseg="Seguros" NumPolizaSeguro="POL1">
      <cartaporte:IdentificacionVehicular ConfigVehicular="C2" PlacaVM="ABC123" AnioModeloVM="2020"/>
      <cartaporte:Remolques><cartaporte:Remolque SubTipoRem="CTR001" Placa="XYZ999"/></cartaporte:Remolques>
    </cartaporte:AutotransporteFederal>
  </cartaporte:Mercancias>
  <cartaporte:FiguraTransporte CveTransporte="01">
    <cartaporte:Operadores>
      <cartaporte:Operador RFCOperador="BASJ600902KL9" NumLicencia="LIC123456" NombreOperador="Operador   Uno">
        <cartaporte:Domicilio Calle="Dos" Estado="JAL" Pais="MEX" CodigoPostal="44100"/>
      </cartaporte:Operador>
    </cartaporte:Operadores>
    <cartaporte:Propietario RFCPropietario="AAA010101AAA" NombrePropietario="Dueño"/>
  </cartaporte:FiguraTransporte>
</cartaporte:CartaPorte>)"},
    };
    return t;
}

// Gives a mapper of the row's name and version the element exactly as written. SetNodo is used
// because SetNodeFromXml normalises the root, for instance by replacing its version, and the tests
// would then compare something other than the given text.
std::unique_ptr<TbrlComplSatMapper> MapperCon(const Complemento& c, const std::string& xml) {
    auto m = TbrlComplSatMapperFactory::CreateInstance(c.Nombre, c.Version);
    // Null for a pair the factory does not know. The stylesheet test asserts on it, but the round
    // trips go through the result unchecked, so rows must use known pairs.
    if (!m) return nullptr;
    m->SetNodo(xml::LoadXMLData(xml)->DocumentElement());
    return m;
}

// The mapper builds the string in C++ and the authority's stylesheet builds it from the same XML;
// the two must agree. No expected string is written down, so a row needs nothing but its XML and
// its stylesheet.
TEST(ComplementosCadena, EveryComplementEqualsItsStylesheet) {
    for (const Complemento& c : Complementos()) {
        // Names repeat in the table, so the XML is part of the trace to show which of the rows
        // failed.
        SCOPED_TRACE(std::string(c.Nombre) + "\n" + c.Xml);
        auto m = MapperCon(c, c.Xml);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->NombreComplemento(), c.Nombre);
        std::string esperado = OraculoComplemento(HojaComplemento(c.Hoja), c.Xml);
        // Without this, a stylesheet that matched nothing would agree with a mapper that gives
        // nothing, and the row would pass without testing anything.
        EXPECT_NE(esperado, "");
        EXPECT_EQ(Aporta(*m), esperado);
    }
}

// Element -> model -> element: the new element validates, gives the same original
// string, and reads back into a model that writes the same element again.
TEST(ComplementosCadena, RoundTripsValidateAndKeepTheString) {
    for (const Complemento& c : Complementos()) {
        // Rows without a writer stop here, before their null schema could be passed on.
        if (!c.Reescribe) continue;
        SCOPED_TRACE(std::string(c.Nombre) + "\n" + c.Xml);
        std::string nuevo = c.Reescribe(c.Xml);
        EXPECT_EQ(ErroresEsquema(nuevo, c.Esquema), "") << nuevo;
        // Checks the input as well: when both validations fail, the row's XML is at fault and not
        // the mapper.
        EXPECT_EQ(ErroresEsquema(c.Xml, c.Esquema), "") << "the fixture itself";
        // The strings are compared and not the XML, because rewriting may change the layout of the
        // text and the order of elements while the values of the string have to stay.
        EXPECT_EQ(Aporta(*MapperCon(c, nuevo)), Aporta(*MapperCon(c, c.Xml))) << nuevo;
        // A second pass must change nothing. It is compared with the first result and not with the
        // row's XML, whose line breaks and indentation the mapper does not reproduce. This also
        // catches losses in values that are not part of the string.
        EXPECT_EQ(c.Reescribe(nuevo), nuevo);
    }
}

// How each complement with a model is written again, and its schema.
struct Reescritura {
    // The version that the mapper in the same row writes; MapperCon gets it along with the
    // element's name.
    const char* Version;
    const char* Esquema;
    std::string (*Reescribe)(const std::string&);
};
// Keyed by the name with its prefix, as NodeName() returns it. A key can have just one row, so all
// samples with that name are rewritten in that row's version. Notaries, partial construction
// services, bill of lading 2.0 and foreign trade 1.1 have no hand-made row above and get their
// round trip from the samples.
const std::map<std::string, Reescritura>& Reescrituras() {
    static const std::map<std::string, Reescritura> t = {
        {"pago20:Pagos", {"2.0", "sitio_internet/cfd/Pagos/Pagos20.xsd", &Reescribe<TbrlComplSatPagosMapperV2>}},
        {"pago10:Pagos", {"1.0", "sitio_internet/cfd/Pagos/Pagos10.xsd", &Reescribe<TbrlComplSatPagosMapperV1>}},
        {"implocal:ImpuestosLocales",
         {"1.0", "sitio_internet/cfd/implocal/implocal.xsd", &Reescribe<TbrlComplSatImpLocalMapperV1>}},
        {"leyendasFisc:LeyendasFiscales",
         {"1.0", "sitio_internet/cfd/leyendasFiscales/leyendasFisc.xsd", &Reescribe<TbrlComplSatLeyendasFiscMapperV1>}},
        {"ine:INE", {"1.1", "sitio_internet/cfd/ine/ine11.xsd", &Reescribe<TbrlComplSatIneMapperV11>}},
        {"donat:Donatarias", {"1.1", "sitio_internet/cfd/donat/donat11.xsd", &Reescribe<TbrlComplSatDonatMapperV11>}},
        {"iedu:instEducativas", {"1.0", "sitio_internet/cfd/iedu/iedu.xsd", &Reescribe<TbrlComplSatIeduMapperV1>}},
        {"notariospublicos:NotariosPublicos",
         {"1.0", "sitio_internet/cfd/notariospublicos/notariospublicos.xsd", &Reescribe<TbrlComplSatNotariosMapperV1>}},
        {"servicioparcial:parcialesconstruccion",
         {"1.0", "sitio_internet/cfd/servicioparcialconstruccion/servicioparcialconstruccion.xsd",
          &Reescribe<TbrlComplSatServParcialesConstMapperV1>}},
        {"cartaporte20:CartaPorte",
         {"2.0", "sitio_internet/cfd/CartaPorte/CartaPorte20.xsd", &Reescribe<TbrlComplSatCartaPorteMapper>}},
        {"cce11:ComercioExterior",
         {"1.1", "sitio_internet/cfd/ComercioExterior11/ComercioExterior11.xsd",
          &Reescribe<TbrlComplSatComercioExtMapperV11>}},
    };
    return t;
}

// Every complement element of a document, at document and at concept level.
std::vector<xml::NodePtr> ElementosComplemento(const xml::NodePtr& n) {
    // Filled depth first, so the elements come out in the order of the document.
    std::vector<xml::NodePtr> r;
    for (xml::NodePtr h = n->ChildNodes().First(); h; h = h->NextSibling()) {
        // Skips the blanks between elements and comments, which are nodes too.
        if (h->NodeType() != xml::TNodeType::Element) continue;
        // The local name is compared, so documents with the cfdi prefix and the older ones without
        // any prefix are handled alike.
        if (h->LocalName() == "Complemento" || h->LocalName() == "ComplementoConcepto") {
            // Takes the children of the container and goes no deeper: what is inside a complement
            // belongs to it and is written again with it.
            for (xml::NodePtr c = h->ChildNodes().First(); c; c = c->NextSibling())
                if (c->NodeType() == xml::TNodeType::Element) r.push_back(c);
        } else {
            // Other elements are searched in turn; a concept's complement is reached this way
            // through Conceptos and Concepto.
            for (const xml::NodePtr& c : ElementosComplemento(h)) r.push_back(c);
        }
    }
    return r;
}

// The complements of the public samples, taken out of their documents: each written
// again from its model validates, and adds the same values to the original string.
TEST(ComplementosCadena, SampleComplementsRoundTrip) {
    // Counts rewritten elements, not files: a document with two known complements adds two.
    int probados = 0;
    // The iterator does not go down into subfolders, so each folder of samples has to be named
    // here to be read.
    for (const char* carpeta : {"", "samples33", "samples40"})
        for (const auto& e : std::filesystem::directory_iterator(Muestra(carpeta))) {
            if (e.path().extension() != ".xml") continue;
            xml::NodePtr raiz = xml::LoadXMLData(Lee(e.path()))->DocumentElement();
            for (const xml::NodePtr& n : ElementosComplemento(raiz)) {
                // A copy that has to live as long as c below, which holds only a pointer to its
                // characters.
                const std::string nombre = n->NodeName();
                auto r = Reescrituras().find(nombre);
                // Complements without a row are passed over in silence and not counted, so a new
                // mapper gets no samples until it is added to Reescrituras().
                if (r == Reescrituras().end()) continue;
                SCOPED_TRACE(e.path().filename().string() + " " + nombre);
                // Taken out as text because the mapper and MapperCon each parse it again by
                // itself.
                std::string original = n->XML();
                std::string nuevo = r->second.Reescribe(original);
                // Only the new element is validated; a sample as published is taken as it comes.
                EXPECT_EQ(ErroresEsquema(nuevo, r->second.Esquema), "") << nuevo;
                // A stand-alone row made so that MapperCon can be used; it reads only the name and
                // version, and the other fields are fillers.
                Complemento c{nombre.c_str(), r->second.Version, "", r->second.Esquema, nullptr, ""};
                // Original and rewritten element go through the same kind of mapper, so a
                // difference comes from the trip through the model.
                EXPECT_EQ(Aporta(*MapperCon(c, nuevo)), Aporta(*MapperCon(c, original))) << nuevo;
                ++probados;
            }
        }
    // Guards against a test that passes because it found nothing, for example after a folder was
    // moved or a key misspelled. It is a lower limit, so adding samples does not break it.
    EXPECT_GE(probados, 20);
}

// The document's version decides the donations' values as the authority's stylesheets
// do: CFD 2.0 and CFDI 3.0 take three (no legend), later versions four. Each hand-made
// document with the complement gives the stylesheet's string byte for byte, and its
// sealed copy verifies.
TEST(ComplementosCadena, DonationsFollowTheDocumentVersion) {
    // The legend of the 1.0 complement. It is long and unlike the other one, so finding either in
    // a string shows which complement it came from.
    const std::string leyenda10 =
        "Este comprobante ampara un donativo, el cual será destinado por la donataria a los fines propios de su objeto "
        "social. En el caso de que los bienes donados hayan sido deducidos previamente para los efectos del impuesto "
        "sobre la renta, este donativo no es deducible. La reproducción no autorizada de este comprobante constituye un "
        "delito en los términos de las disposiciones fiscales.";
    const std::string donat10 = "<donat:Donatarias xmlns:donat=\"http://www.sat.gob.mx/donat\" version=\"1.0\" "
                                "noAutorizacion=\"325\" fechaAutorizacion=\"2009-11-05\" leyenda=\"" + leyenda10 + "\"/>";
    // The three blanks in the legend are deliberate: the string must have a single one there, as
    // the stylesheets reduce runs of blanks.
    const std::string donat11 = "<donat:Donatarias xmlns:donat=\"http://www.sat.gob.mx/donat\" version=\"1.1\" "
                                "noAutorizacion=\"325\" fechaAutorizacion=\"2017-11-05\" leyenda=\"El donativo   no "
                                "es reintegrable\"/>";
    // Pairs a document with the complement put into it and says whether the legend belongs in its
    // string.
    struct Caso {
        // The prefix includes its colon and is empty for CFD documents, so tags can be built by
        // joining it to a name.
        const char *Archivo, *Version, *Prefijo;
        // A reference to one of the two texts above, which must therefore be declared before the
        // table and outlive it.
        const std::string& Donat;
        bool Leyenda;
    };
    // Versions 2.0 and 3.0 get the 1.0 complement and must drop the legend; 2.2, 3.3 and 4.0 get
    // the 1.1 complement and must keep it.
    const Caso casos[] = {
        {"cfdi30-completo.xml", "3.0", "cfdi:", donat10, false}, {"cfd20-completo.xml", "2.0", "", donat10, false},
        {"cfd22-completo.xml", "2.2", "", donat11, true},        {"cfdi33-completo.xml", "3.3", "cfdi:", donat11, true},
        {"cfdi40-completo.xml", "4.0", "cfdi:", donat11, true},
    };
    TbrlCertificado cert;
    // Certificate, private key and acceptance of the pair come in this order, and each is asserted
    // because no case can be sealed without them. It is done once for all the documents.
    ASSERT_TRUE(cert.ImportCert(Csd("EKU9003173C9.cer").string()));
    std::string msg;
    ASSERT_TRUE(cert.ImportPrivateKey(Csd("EKU9003173C9.key").string(), "12345678a", msg)) << msg;
    ASSERT_TRUE(cert.AceptaLlavesImportadas(msg)) << msg;
    // Holds the sealed copies, since the stylesheet processor and the probe are separate programs
    // that read files.
    test::TempDir dir("donat");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.Archivo);
        // Read afresh for each case, as the text is changed below by the insertion and by the
        // seal.
        std::string xml = Lee(Datos(c.Archivo));
        const std::string p = c.Prefijo;
        // A document that already has a complement element gets the donation as its last child;
        // otherwise a new element is put just before the closing tag of the root, searched from
        // the end. This avoids a second container beside an existing one.
        const size_t complemento = xml.find("</" + p + "Complemento>");
        if (complemento != std::string::npos)
            xml.insert(complemento, c.Donat);
        else
            xml.insert(xml.rfind("</" + p + "Comprobante>"), "<" + p + "Complemento>" + c.Donat + "</" + p + "Complemento>");
        auto mapper = TbrlCompSatMapperFactory::CreateInstance(c.Version);
        // Read while the seal and certificate are still placeholders: the model has to have the
        // donation in it before it is sealed, or the seal would cover another string.
        auto m = mapper->XmlToCompSat(xml);
        // From here on the model has its original string and seal, which the checks and the
        // replacements below use.
        SellaCompSat(*mapper, *m, cert);
        // The search text has single blanks and a bar on each side, so it is found only when the
        // blanks were reduced and the legend stands as a value of its own.
        EXPECT_EQ(m->CadenaOriginal().find("|El donativo no es reintegrable|") != std::string::npos, c.Leyenda);
        // Holds for all the cases, for two reasons: 2.0 and 3.0 carry this legend in their XML but
        // leave it out of the string, and the later versions carry the other one.
        EXPECT_EQ(m->CadenaOriginal().find("|" + leyenda10) != std::string::npos, false);
        // The sealed copy: the fixture's placeholders replaced by the seal and the certificate.
        for (auto [marca, valor] : {std::pair{std::string("ello=\"SELLO\""), "ello=\"" + m->Sello() + "\""},
                                    {std::string("ertificado=\"CERT\""), "ertificado=\"" + cert.GetAsString() + "\""}}) {
            // The markers begin at the second letter because versions differ in the case of the
            // first, as in sello and Sello; so one marker serves them all.
            const size_t donde = xml.find(marca);
            // Asserted because replace() with npos would throw, and because a copy without its
            // seal would make the checks below meaningless.
            ASSERT_NE(donde, std::string::npos) << marca;
            xml.replace(donde, marca.size(), valor);
        }
        // The version is part of the name, so each case has its own file and none overwrites
        // another.
        const std::filesystem::path archivo = dir / (std::string("donat-") + c.Version + ".xml");
        test::WriteFile(archivo, xml);
        // Runs on the sealed copy and not on the model's data, so the expected string comes from
        // the very file that is verified next.
        Resultado x = Ejecuta({"xsltproc", HojaCadena(c.Version).string(), archivo.string()});
        // A failed run could leave an empty or partial output, so its code is checked first and
        // its error text shown.
        ASSERT_EQ(x.Codigo, 0) << x.Errores;
        // Compared without trimming, so even a trailing line break on either side would fail.
        EXPECT_EQ(m->CadenaOriginal(), x.Salida);
        // The probe sees nothing but the file, so it shows that the seal and the certificate
        // written into it belong to its contents. Its answer ends in a line break, which is part
        // of the comparison.
        Resultado v = Ejecuta({CfdiProbe(), "--verify", archivo.string()});
        EXPECT_EQ(v.Salida, "valid\n") << v.Errores;
    }
    // Outside a document the complement's own version decides.
    for (auto [donat, valores] : {std::pair{&donat10, "|1.0|325|2009-11-05"},
                                  {&donat11, "|1.1|325|2017-11-05|El donativo no es reintegrable"}}) {
        // The 1.1 class is used for both elements on purpose: its own version must not decide,
        // only the one in the element.
        TbrlComplSatDonatMapperV11 m;
        m.SetNodo(xml::LoadXMLData(*donat)->DocumentElement());
        // With no document around it, version 1.0 gives three values and 1.1 gives four, the
        // fourth being the legend with its blanks reduced from three to one.
        EXPECT_EQ(Aporta(m), valores);
    }
}

}  // namespace
}  // namespace brl
