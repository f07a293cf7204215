// The printed text of bill-of-lading complements 1.0 and 2.0; every expected line
// written by hand from the complements.
#include <gtest/gtest.h>

#include "platform/report/Functions.h"
#include "reports/FuncionesRBBrl.h"
#include "support/test_env.h"

namespace brl::reports {
namespace {

using db::Value;

// One registry serves the whole test program. The comma expression registers the functions while
// lleno is being initialised, which happens once, on the first call; registering on every call
// would repeat the work on the same registry. The void cast only keeps the compiler from warning
// about an unused variable.
report::FunctionRegistry& Registro() {
    static report::FunctionRegistry r;
    static bool lleno = (RegistraFuncionesRB(r), true);
    (void)lleno;
    return r;
}

// Goes through the registry by name, so the test covers the registration as well as the printed
// text. Arguments travel as a vector of values even when there is just one, and impl takes a
// variable here, not a temporary.
std::string CartaPorte(const std::string& xml) {
    std::vector<Value> a = {Value(xml)};
    return Registro().Find("CfdGetDatosComplementoCartaPorte")->impl(a).ToString();
}

// Every line ends in CR LF, the last one too. An empty string in the list therefore gives an empty
// line, as in {"a", "", "b"}: "a", an empty line, "b". An empty expected result is written as ""
// and not through this helper.
std::string Unidas(std::initializer_list<const char*> lineas) {
    std::string r;
    for (const char* l : lineas) r += std::string(l) + "\r\n";
    return r;
}

// The attributes are glued on right after the quote that closes Version, so atributos must be
// empty or begin with a blank, as in " TotalDistRec=\"10\"". The children in cuerpo need the
// cartaporte prefix, which is declared here.
std::string V1(const std::string& atributos, const std::string& cuerpo) {
    return "<cartaporte:CartaPorte xmlns:cartaporte=\"http://www.sat.gob.mx/CartaPorte\" Version=\"1.0\"" + atributos +
           ">" + cuerpo + "</cartaporte:CartaPorte>";
}

// The same wrapper for 2.0. Prefix, namespace and Version all change together, and cuerpo must use
// cartaporte20 for its elements.
std::string V2(const std::string& cuerpo) {
    return "<cartaporte20:CartaPorte xmlns:cartaporte20=\"http://www.sat.gob.mx/CartaPorte20\" Version=\"2.0\">" +
           cuerpo + "</cartaporte20:CartaPorte>";
}

// Goods with a count of zero and nothing inside, for the cases that look at other parts of the
// complement.
const std::string kSinMercancias1 = "<cartaporte:Mercancias NumTotalMercancias=\"0\"/>";

// A road transport with an origin and a destination, one item of goods, a trailer, two operators
// and an owner. Different attributes are left out of similar elements: only the first operator has
// an address and only the second a name, so the expected text shows that missing attributes leave
// no label behind. The Colonia of the first address is there to show the opposite, since it has a
// value and is still not printed.
const std::string kCompleto1 = V1(
    " TranspInternac=\"No\" TotalDistRec=\"10\"",
    "<cartaporte:Ubicaciones><cartaporte:Ubicacion DistanciaRecorrida=\"10\"><cartaporte:Origen IDOrigen=\"OR000001\" "
    "FechaHoraSalida=\"2021-11-01T00:00:00\"/><cartaporte:Domicilio Calle=\"Juárez\" Colonia=\"Centro\" "
    "Estado=\"JAL\" Pais=\"MEX\" CodigoPostal=\"44100\"/></cartaporte:Ubicacion><cartaporte:Ubicacion>"
    "<cartaporte:Destino IDDestino=\"DE000002\" RFCDestinatario=\"XAXX010101000\"/></cartaporte:Ubicacion>"
    "</cartaporte:Ubicaciones><cartaporte:Mercancias PesoBrutoTotal=\"1234.5\" UnidadPeso=\"KGM\" "
    "NumTotalMercancias=\"1\"><cartaporte:Mercancia BienesTransp=\"60141405\" Cantidad=\"1\" ClaveUnidad=\"KGM\" "
    "ValorMercancia=\"100\"><cartaporte:CantidadTransporta Cantidad=\"1\" IDOrigen=\"OR000001\" "
    "IDDestino=\"DE000002\"/><cartaporte:DetalleMercancia UnidadPeso=\"KGM\" PesoBruto=\"2\" PesoNeto=\"1\" "
    "PesoTara=\"1\" NumPiezas=\"3\"/></cartaporte:Mercancia><cartaporte:AutotransporteFederal PermSCT=\"TPAF01\" "
    "NumPermisoSCT=\"123\"><cartaporte:IdentificacionVehicular ConfigVehicular=\"C2\" PlacaVM=\"ABC123\" "
    "AnioModeloVM=\"2020\"/><cartaporte:Remolques><cartaporte:Remolque SubTipoRem=\"CTR004\" Placa=\"XYZ1\"/>"
    "</cartaporte:Remolques></cartaporte:AutotransporteFederal></cartaporte:Mercancias>"
    "<cartaporte:FiguraTransporte CveTransporte=\"01\"><cartaporte:Operadores><cartaporte:Operador "
    "RFCOperador=\"AAA010101AAA\" NumLicencia=\"L1\"><cartaporte:Domicilio Calle=\"Hidalgo\" Pais=\"MEX\"/>"
    "</cartaporte:Operador><cartaporte:Operador RFCOperador=\"BBB010101AAA\" NombreOperador=\"Beto\"/>"
    "</cartaporte:Operadores><cartaporte:Propietario RFCPropietario=\"CCC010101AAA\" NombrePropietario=\"Carla\">"
    "<cartaporte:Domicilio Estado=\"JAL\"/></cartaporte:Propietario></cartaporte:FiguraTransporte>");

std::string Muestra20() {
    std::string x = test::ReadFile(test::TestDataDir() / "cfdi" / "samples40" / "cfdv40-cartaporte20.xml");
    // The search for the opening tag leaves out its closing bracket because attributes follow the
    // name. Both tags must be in the sample, since neither position is checked before it is used.
    auto ini = x.find("<cartaporte20:CartaPorte"), fin = x.find("</cartaporte20:CartaPorte>");
    // The 26 is the length of "</cartaporte20:CartaPorte>", so the cut takes in the whole closing
    // tag.
    std::string e = x.substr(ini, fin + 26 - ini);
    // The 24 is the length of "<cartaporte20:CartaPorte", which puts the declaration between the
    // name and the first attribute. The cut piece needs one of its own to parse alone; if the
    // sample's element already had it, the attribute would be there twice and the XML would not be
    // well formed.
    return e.insert(24, " xmlns:cartaporte20=\"http://www.sat.gob.mx/CartaPorte20\"");
}

// The cases go from input that gives no text, through the smallest complements, to full ones.
// Blank text, broken XML and version 3.0 give an empty string, not an exception. The 2.0 cases
// with the weight "uno" and with month 13 show that one value that cannot be converted empties the
// whole text, not just its own line.
TEST(CartaPorte, Versiones10y20) {
    // The name is what a failed comparison prints, as the texts themselves are long and much
    // alike.
    struct Caso {
        const char* nombre;
        std::string xml;
        // Some rules the expected texts hold: attributes are separated by two blanks and depth is
        // shown by leading blanks. A complement without attributes still gets its line, left
        // empty. The heading FiguraTransporte appears in 1.0 only if the element is there, in 2.0
        // even without it. In 1.0 the gross weight 1234.5 becomes 1,234.50 while a value of 100
        // stays as written, and dates keep their ISO form, where 2.0 prints 01/nov/2021 01:23:59.
        // Key 01 is followed by its name; key 06 stands alone.
        std::string esperado;
    } casos[] = {
        {"en blanco", "   ", ""},
        {"no es xml", "<cartaporte:CartaPorte", ""},
        {"otra versión",
         "<cartaporte30:CartaPorte xmlns:cartaporte30=\"http://www.sat.gob.mx/CartaPorte30\" Version=\"3.0\"/>", ""},
        {"1.0 sin atributos", V1("", kSinMercancias1),
         Unidas({"Complemento Carta Porte:", "", "Ubicaciones", "Mercancias", " NumTotalMercancias: 0"})},
        {"1.0 clave sin nombre", V1("", kSinMercancias1 + "<cartaporte:FiguraTransporte CveTransporte=\"06\"/>"),
         Unidas({"Complemento Carta Porte:", "", "Ubicaciones", "Mercancias", " NumTotalMercancias: 0",
                 "FiguraTransporte", " CveTransporte: 06"})},
        {"1.0 completo", kCompleto1,
         Unidas({"Complemento Carta Porte:", "TranspInternac: No  TotalDistRec: 10", "Ubicaciones", " Ubicacion",
                 "  DistanciaRecorrida: 10", "  Origen", "   IDOrigen: OR000001  FechaHoraSalida: 2021-11-01T00:00:00",
                 "  Domicilio", "   Calle: Juárez  Estado: JAL  País: MEX  CodigoPostal: 44100", " Ubicacion",
                 "  Destino", "   IDDestino: DE000002  RFCDestinatario: XAXX010101000", "Mercancias",
                 " PesoBrutoTotal: 1,234.50  UnidadPeso: KGM  NumTotalMercancias: 1", " Mercancia",
                 "  BienesTransp: 60141405  Cantidad: 1  ClaveUnidad: KGM  ValorMercancía: 100", "  CantidadTransporta",
                 "   Cantidad: 1  IDOrigen: OR000001  IDDestino: DE000002", "  DetalleMercancia",
                 "   UnidadPeso: KGM  PesoBruto: 2  PesoNeto: 1  PesoTara: 1  NumPiezas: 3", " AutoTransporteFederal",
                 "  PermSCT: TPAF01  NumPermisoSCT: 123", "  IdentificacionVehicular",
                 "   ConfigVehicular: C2  PlacaVM: ABC123  AnioModeloVM: 2020", "  Remolques",
                 "   SubTipoRem: CTR004  Placa: XYZ1", "FiguraTransporte", " CveTransporte: 01 Autotransporte Federal",
                 "  Operador", "   RFCOperador: AAA010101AAA  NumLicencia: L1", "   Domicilio",
                 "    Calle: Hidalgo  País: MEX", "  Operador", "   RFCOperador: BBB010101AAA  NombreOperador: Beto",
                 " Propietario", "    RFCPropietario: CCC010101AAA  NombrePropietario: Carla", "  Domicilio",
                 "     Estado: JAL"})},
        {"2.0 ubicación vacía",
         V2("<cartaporte20:Ubicaciones><cartaporte20:Ubicacion/></cartaporte20:Ubicaciones>"
            "<cartaporte20:Mercancias NumTotalMercancias=\"0\"/>"),
         Unidas({"Complemento Carta Porte:", "", "Ubicaciones", " Ubicacion", "  ", "Mercancias",
                 " NumTotalMercancias: 0", "FiguraTransporte"})},
        {"2.0 peso que no es número",
         V2("<cartaporte20:Mercancias NumTotalMercancias=\"1\"><cartaporte20:Mercancia BienesTransp=\"1\" "
            "PesoEnKg=\"uno\"/></cartaporte20:Mercancias>"),
         ""},
        {"2.0 que las tablas no cargan",
         V2("<cartaporte20:Ubicaciones><cartaporte20:Ubicacion FechaHoraSalidaLlegada=\"2021-13-01T00:00:00\"/>"
            "</cartaporte20:Ubicaciones><cartaporte20:Mercancias NumTotalMercancias=\"0\"/>"),
         ""},
        {"2.0 muestra", Muestra20(),
         Unidas(
             {"Complemento Carta Porte:",
              "TranspInternac: Sí  EntradaSalidaMerc: Salida  PaisOrigenDestino: ZZZ  ViaEntradaSalida: 05  "
              "TotalDistRec: 123.90",
              "Ubicaciones", " Ubicacion",
              "  TipoUbicacion: Origen  IDUbicacion: OR123456  RFCRemitenteDestinatario: AAA010101AAA  "
              "NombreRemitenteDestinatario: NombreRemitenteDestinatario  NumRegIdTrib: 123456  ResidenciaFiscal: ZZZ  "
              "NumEstacion: EF001  NombreEstacion: NombreEstacion  NavegacionTrafico: Cabotaje  "
              "FechaHoraSalidaLlegada: 01/nov/2021 01:23:59  TipoEstacion: 03  DistanciaRecorrida: 123.45",
              "  Domicilio",
              "   Calle: Calle  NumeroExterior: 2  NumeroInterior: 1  Localidad: Localidad  Referencia.: Referencia  "
              "Municipio: Municipio  Estado: Mexico City  País: MEX  CodigoPostal: 11850",
              " Ubicacion",
              "  TipoUbicacion: Destino  IDUbicacion: DE234567  RFCRemitenteDestinatario: BASJ600902KL9  "
              "NombreRemitenteDestinatario: NombreRemitenteDestinatario  NumRegIdTrib: 012345  ResidenciaFiscal: ZZZ  "
              "NumEstacion: EF001  NombreEstacion: NombreEstacion  NavegacionTrafico: Cabotaje  "
              "FechaHoraSalidaLlegada: 01/nov/2021 01:23:59  TipoEstacion: 03  DistanciaRecorrida: 123.45",
              "  Domicilio",
              "   Calle: Calle  NumeroExterior: 2  NumeroInterior: 1  Localidad: Localidad  Referencia.: Referencia  "
              "Municipio: Municipio  Estado: Estado  País: ZZZ  CodigoPostal: 123456",
              "Mercancias",
              " PesoBrutoTotal: 100.12  UnidadPeso: SM3  PesoNetoTotal: 101.23  NumTotalMercancias: 1  "
              "CargoPorTasacion: 10.123456",
              " Mercancia",
              "  BienesTransp: 60141405  Descripcion: Descripcion  Cantidad: 1  ClaveUnidad: ZZ  Unidad: Unidad  "
              "PesoEnKg: 1.12  ValorMercancía: 10.12  ClaveSTCC: 1234567  Dimensiones: 30/40/30cm  "
              "Materialpeligroso: No  CveMaterialPeligroso: M0005  Embalaje: Z01  DescripEmbalaje: DescripEmbalaje  "
              "Moneda: ZWL  FracciónArancelaria: 9807000100  UUIDComercioExt: c09b4f17-601c-40a1-b446-addb087e7e2b",
              "  Pedimentos", "   Pedimento: 12  34  5678  1234567", "  GuiasIdentificacion",
              "   NumeroGuiaIdentificacion: 1234567890  DescripGuiaIdentificacion: DescripGuiaIdentificacion  "
              "PesoGuiaIdentificacion: 1.234",
              "  CantidadTransporta", "   Cantidad: 1.00  IDOrigen: OR123456  IDDestino: DE654321  CvesTransporte: 05",
              "  DetalleMercancia", "   UnidadPesoMerc: SM3  PesoBruto: 11.00  PesoNeto: 9.00  PesoTara: 9.12  NumPiezas: 42",
              " AutoTransporte", "  PermSCT: TPAF01  NumPermisoSCT: 6789", "  IdentificacionVehicular",
              "   ConfigVehicular: C2  PlacaVM: 123ABC  AnioModeloVM: 2021", "  Seguros",
              "   AseguraRespCivil: AseguraRespCivil  PolizaRespCivil: PolizaRespCivil  AseguraMedAmbiente: "
              "AseguraMedAmbiente  PolizaMedAmbiente: PolizaMedAmbiente  AseguraCarga: AseguraCarga  PolizaCarga: "
              "PolizaCarga  PrimaSeguro: 12.123456",
              "  Remolques", "   SubTipoRem: CTR032  Placa: Placa", " TransporteMaritimo",
              "  PermSCT: TPAF03  NumPermisoSCT: 567  NombreAseg: 2367  NumPolizaSeguro: 631  TipoEmbarcacion: B15  "
              "Matrícula: ABC3456  NumeroOMI: IMO1234567  AnioEmbarcacion: 2021  NombreEmbarc: 789  "
              "NacionalidadEmbarc: ZZZ  UnidadesDeArqBruto: 23.456  TipoCarga: PYD  NumCertITC: NumCertITC  Eslora: 678  "
              "Manga: 12  Calado: 876  LineaNaviera: LineaNaviera  NombreAgenteNaviero: NombreAgenteNaviero  "
              "NumAutorizacionNaviero: SCT418/021/2021  NumViaje: 78  NumConocEmbarc: 789",
              "  Contenedor", "   MatriculaContenedor: ABC45678901  TipoContenedor: CM009  NumPrecinto: 123456",
              " TransporteAereo",
              "  PermSCT: TPTA04  NumPermisoSCT: NumPermisoSCT  NombreAseg: NombreAseg  NumPolizaSeguro: 345  "
              "NumeroGuia: 12345678901234  LugarContrato: LugarContrato  CódigoTransportista: CA156  RFCEmbarcador: "
              "AAA010101AAA  NumRegIdTribEmbarc: NumRegIdTribEmbarc  ResidenciaFiscalEmbarc: ZZZ  NombreEmbarcador: "
              "NombreEmbarcador",
              " TransporteFerroviario",
              "  TipoDeServicio: TS04  TipoDeTrafico: TT04  NombreAseg: NombreAseg  NumPolizaSeguro: NumPolizaSeguro",
              "  DerechosDePaso", "   TipoDerechoDePaso: CDP119  KilometrajePagado: 12.3", "  Carro",
              "   TipoCarro: TC05  MatriculaCarro: MatriculaCarro  GuiaCarro: GuiaCarro  ToneladasNetasCarro: 12.00",
              "   Contenedor", "    TipoContenedor: TC05  PesoContenedorVacio: 10.00  PesoNetoMercancia: 10.00",
              "FiguraTransporte", " TiposFigura",
              "   TipoFigura: 04  RFCFigura: BASJ600902KL9  NumLicencia: 12345678  NombreFigura: 3456  "
              "NumRegIdTribFigura: 123456  ResidenciaFiscalFigura: ZZZ",
              "   PartesTransporte", "    ParteTransporte: PT12", "   Domicilio",
              "    Calle: Calle  NumeroExterior: 2  NumeroInterior: 1  Localidad: Localidad  Referencia.: Referencia  "
              "Municipio: Municipio  Estado: Estado  País: ZZZ  CodigoPostal: 123456"})},
    };
    // The registered functions share state between calls: a withholding certificate loaded earlier
    // would empty every result below. Loading an empty text first makes sure that none is current.
    std::vector<Value> vacio = {Value("")};
    Registro().Find("CfdLoadFromString")->impl(vacio);
    // All cases run in sequence on the same registry, so one that fails to load must leave nothing
    // behind that changes the next. The sample of 2.0 comes right after two cases that give no
    // text.
    for (const auto& c : casos) EXPECT_EQ(CartaPorte(c.xml), c.esperado) << c.nombre;

    // While a withholding certificate is current the text is empty, even for a valid complement.
    std::vector<Value> ret = {
        Value(test::ReadFile(test::TestDataDir() / "cfdi" / "retenciones20.xml"))};
    // From here on the certificate is the current document, though CartaPorte itself is handed its
    // complement as an argument and never refers to it.
    Registro().Find("CfdLoadFromStringConstRet")->impl(ret);
    // The same complement gave its full text in the loop above, so only the loaded certificate can
    // account for the empty result.
    EXPECT_EQ(CartaPorte(kCompleto1), "");
    // Loading an empty text through the other function ends the certificate's hold, which also
    // leaves the shared registry usable for tests that run later.
    Registro().Find("CfdLoadFromString")->impl(vacio);
    // Not being empty is enough here, since the exact text was compared in the loop.
    EXPECT_NE(CartaPorte(kCompleto1), "");
}

}  // namespace
}  // namespace brl::reports
