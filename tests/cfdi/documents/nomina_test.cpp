// The payroll complement 1.2: its model and its mapper.
#include <gtest/gtest.h>

#include "cfdi/documents/ComplSatNominaMapperV12Brl.h"
#include "cfdi_test_util.h"
#include "common/XmlDataBrl.h"
#include "platform/xml/XmlDom.h"

namespace brl {
namespace {

using namespace cfditest;

// Fragments are parsed on their own in these tests, so each has to declare the prefix that a full
// document declares on its root.
const char* const kEspacios = "xmlns:nomina12=\"http://www.sat.gob.mx/nomina12\"";

// Goes from the parsed node straight to the string builder, with no model in between, so it tests
// what the mapper takes from the element. The parameter xml does not get in the way of the
// namespace: a name before :: is looked up among namespaces and types only.
std::string Cadena(const std::string& xml) {
    TbrlComplSatNominaMapperV12 m;
    m.SetNodo(xml::LoadXMLData(xml)->DocumentElement());
    TbrlCadenaOriginalBuilder b;
    m.AportaACadenaOriginal(b);
    return b.CadenaOriginal();
}

// Fixes Version to 1.2, so the strings expected below start with |1.2| and then follow the
// attributes passed in.
std::string Nomina(const std::string& atributos, const std::string& hijos) {
    return std::string("<nomina12:Nomina ") + kEspacios + " Version=\"1.2\" " + atributos + ">" + hijos +
           "</nomina12:Nomina>";
}

TEST(ComplSatNominaModelo, PartsExistAndListsCheckTheirRange) {
    TbrlComplSatNomina m;
    EXPECT_EQ(m.Percepciones().Count(), 0);
    EXPECT_EQ(m.Deducciones().Count(), 0);
    EXPECT_EQ(m.OtrosPagos().Count(), 0);
    EXPECT_EQ(m.Incapacidades().Count(), 0);
    EXPECT_EQ(m.Receptor().GetSubContratacionCount(), 0);
    EXPECT_EQ(m.Emisor().EntidadSNCF().OrigenRecurso(), "");
    // Nested parts can be reached in a new model without creating them first, and numbers start at
    // 0. The mapper treats that 0 as a year count that was not given.
    EXPECT_EQ(m.Percepciones().SeparacionIndemnizacion().NumAnosServicio(), 0);
    EsperaError([&] { m.Percepciones().GetPercepcion(0); },
                "Error en TbrlPercepcionesComplSatNomina: Index fuera de rango.");
    // A negative index must give the same range message as one past the end, so the check has to
    // cover both sides.
    EsperaError([&] { m.Deducciones().GetDeduccion(-1); },
                "Error en TbrlDeduccionesComplSatNomina: Index fuera de rango.");
    EsperaError([&] { m.OtrosPagos().GetOtroPago(0); },
                "Error en TbrlListaOtrosPagosComplSatNomina: Index fuera de rango.");
    EsperaError([&] { m.Incapacidades().GetIncapacidad(0); },
                "Error en TbrlListaIncapacidadesComplSatNomina: Index fuera de rango.");
    // The message names the list class and not the employee that owns it, so the text tells which
    // list was misread.
    EsperaError([&] { m.Receptor().GetSubContratacion(0); },
                "Error en TbrlSubContratacionComplSatNomina: Index fuera de rango.");
    TbrlPercepcionComplSatNomina& p = m.Percepciones().Add();
    EXPECT_EQ(p.Count(), 0);
    // The overtime list belongs to one perception and checks its range separately from the
    // perceptions list, which holds one entry by now.
    EsperaError([&] { p.GetHorasExtra(0); }, "Error en TbrlListaHorasExtrasComplSatNomina: Index fuera de rango.");
    m.Deducciones().Add().SetClave("a");
    m.Deducciones().Add().SetClave("b");
    EXPECT_EQ(m.Deducciones().GetDeduccion(1).Clave(), "b");
    m.OtrosPagos().Add().SetClave("viejo");
    auto nuevo = std::make_unique<TbrlOtroPagoComplSatNomina>();
    nuevo->SetClave("nuevo");
    // Replacing hands the old payment back to the caller, who then owns it, and puts the new one
    // at the same index. The count therefore stays at 1.
    auto viejo = m.OtrosPagos().SetOtroPago(0, std::move(nuevo));
    EXPECT_EQ(viejo->Clave(), "viejo");
    EXPECT_EQ(m.OtrosPagos().GetOtroPago(0).Clave(), "nuevo");
    EXPECT_EQ(m.OtrosPagos().Count(), 1);
    // A part put in place of another hands the previous one back.
    auto emisor = m.SetEmisor(std::make_unique<TbrlEmisorComplSatNomina>());
    // The issuer part exists from the start, so even the first replacement returns an object and
    // not null.
    EXPECT_NE(emisor, nullptr);
}

TEST(ComplSatNominaMapper, OriginalStringRules) {
    const std::string raiz = "TipoNomina=\"O\" FechaPago=\"2024-01-15\" FechaInicialPago=\"2024-01-01\" "
                             "FechaFinalPago=\"2024-01-15\" NumDiasPagados=\"15\"";
    // The %s is a plain marker replaced by the lambda below; no printf formatting takes place. It
    // marks where the bank account attribute goes.
    const std::string receptor = "<nomina12:Receptor Curp=\"C\" TipoContrato=\"01\" TipoRegimen=\"02\" "
                                 "NumEmpleado=\"1\" PeriodicidadPago=\"04\" Banco=\"002\" %s "
                                 "SalarioBaseCotApor=\"10.00\" ClaveEntFed=\"JAL\"/>";
    auto conCuenta = [&](const std::string& cuenta) {
        // Works on a copy, so the marker is still in the template for the next call. The lambda
        // returns by value, so the reference that replace gives to this local is copied before the
        // local goes away.
        std::string r = receptor;
        return r.replace(r.find("%s"), 2, cuenta);
    };
    // Only the root, employer and employee; the bank account between the bank and the salary.
    EXPECT_EQ(Cadena(Nomina(raiz, "<nomina12:Emisor RegistroPatronal=\"R\"/>" + conCuenta(""))),
              "|1.2|O|2024-01-15|2024-01-01|2024-01-15|15|R|C|01|02|1|04|002|10.00|JAL");
    EXPECT_EQ(Cadena(Nomina(raiz, conCuenta("CuentaBancaria=\"0123\""))),
              "|1.2|O|2024-01-15|2024-01-01|2024-01-15|15|C|01|02|1|04|002|0123|10.00|JAL");
    // Whole numbers as the element writes them; zero days are a value.
    std::string horas = "<nomina12:Percepciones TotalGravado=\"1\" TotalExento=\"0\">"
                        "<nomina12:Percepcion TipoPercepcion=\"019\" Clave=\"1\" Concepto=\"HE\" ImporteGravado=\"1\" "
                        "ImporteExento=\"0\"><nomina12:HorasExtra Dias=\"0\" TipoHoras=\"01\" HorasExtra=\"007\" "
                        "ImportePagado=\"5.00\"/></nomina12:Percepcion></nomina12:Percepciones>";
    // Reads as the totals 1 and 0, the perception 019, 1, HE, 1, 0, and then the overtime 0, 01,
    // 007, 5.00. The hours keep their leading zeros, and the 0 days are not dropped as if they
    // were empty.
    EXPECT_NE(Cadena(Nomina(raiz, horas)).find("|1|0|019|1|HE|1|0|0|01|007|5.00"), std::string::npos);
    // Years of service only for a paid severance.
    std::string separacion = "<nomina12:Percepciones TotalGravado=\"1\" TotalExento=\"0\">"
                             "<nomina12:SeparacionIndemnizacion %s NumAñosServicio=\"5\" "
                             "UltimoSueldoMensOrd=\"9\" IngresoAcumulable=\"8\" IngresoNoAcumulable=\"7\"/>"
                             "</nomina12:Percepciones>";
    auto conTotal = [&](const std::string& total) {
        std::string s = separacion;
        return s.replace(s.find("%s"), 2, total);
    };
    // NumAñosServicio is 5 in both cases. Without TotalPagado it is left out and 9 follows the
    // totals; with TotalPagado at 100 the string has 100, then 5, then 9.
    EXPECT_NE(Cadena(Nomina(raiz, conTotal(""))).find("|1|0|9|8|7"), std::string::npos);
    EXPECT_NE(Cadena(Nomina(raiz, conTotal("TotalPagado=\"100\""))).find("|1|0|100|5|9|8|7"), std::string::npos);
    // Compensation: the year as written.
    std::string otros = "<nomina12:OtrosPagos><nomina12:OtroPago TipoOtroPago=\"004\" Clave=\"1\" Concepto=\"C\" "
                        "Importe=\"1\"><nomina12:CompensacionSaldosAFavor SaldoAFavor=\"5\" %s "
                        "RemanenteSalFav=\"4\"/></nomina12:OtroPago></nomina12:OtrosPagos>";
    auto conAno = [&](const std::string& ano) {
        std::string s = otros;
        return s.replace(s.find("%s"), 2, ano);
    };
    // Without a year the balance 5 is followed directly by the remainder 4. With one, 2023 stands
    // between them.
    EXPECT_NE(Cadena(Nomina(raiz, conAno(""))).find("|004|1|C|1|5|4"), std::string::npos);
    EXPECT_NE(Cadena(Nomina(raiz, conAno("Año=\"2023\""))).find("|004|1|C|1|5|2023|4"), std::string::npos);
    // A day count that is not a whole number stops the string.
    EXPECT_THROW(Cadena(Nomina(raiz, "<nomina12:Incapacidades><nomina12:Incapacidad DiasIncapacidad=\"x\" "
                                     "TipoIncapacidad=\"01\"/></nomina12:Incapacidades>")),
                 xml::EVariantTypeCastError);
    // Starts from the case with TotalPagado, because the years count for the string only there.
    std::string sinAnos = conTotal("TotalPagado=\"100\"");
    // The length is taken from the text itself because ñ needs more than one byte in UTF-8, so a
    // count made by eye would cut the wrong piece.
    sinAnos.replace(sinAnos.find("NumAñosServicio=\"5\""), std::string("NumAñosServicio=\"5\"").size(),
                    "NumAñosServicio=\" \"");
    // A blank year count is neither skipped nor read as 0: once the severance is paid, it has to
    // be a whole number.
    EXPECT_THROW(Cadena(Nomina(raiz, sinAnos)), xml::EVariantTypeCastError);
}

TEST(ComplSatNominaMapper, NodeFromModel) {
    TbrlComplSatNomina m;
    // A version the mapper must ignore: the node says 1.2 whatever the model holds.
    m.SetVersion("9.9");
    m.SetTipoNomina("O");
    m.Receptor().SetBanco("002");
    TbrlComplSatNominaMapperV12 mapper;
    mapper.SetNodeFromComplSat(m);
    // The text is taken now, because the second SetNodeFromComplSat below builds the mapper's node
    // anew.
    std::string sinPercepciones = mapper.Nodo()->XML();
    EXPECT_NE(sinPercepciones.find("Version=\"1.2\""), std::string::npos);
    EXPECT_EQ(sinPercepciones.find("CuentaBancaria"), std::string::npos);
    // Empty lists give no element at all, while a single part such as EntidadSNCF is written even
    // when its values are empty.
    EXPECT_EQ(sinPercepciones.find("<nomina12:Percepciones"), std::string::npos);
    EXPECT_EQ(sinPercepciones.find("<nomina12:Deducciones"), std::string::npos);
    EXPECT_NE(sinPercepciones.find("nomina12:EntidadSNCF"), std::string::npos);

    m.Receptor().SetCuentaBancaria("0123456789");
    m.Receptor().AddSubContratacion().SetRfcLabora("AAA010101AAA");
    // Fills one entry in each list, leaving most values empty, so the same model now shows both
    // which elements appear and how empty values are written.
    TbrlPercepcionComplSatNomina& p = m.Percepciones().Add();
    p.SetClave("001");
    TbrlHorasExtraComplSatNomina& h = p.Add();
    h.SetDias(2);
    h.SetHorasExtra(8);
    m.Deducciones().Add().SetClave("002");
    TbrlOtroPagoComplSatNomina& o = m.OtrosPagos().Add();
    // Sets the year to 0 on purpose. The node must omit the attribute rather than write a year 0,
    // as the search for Año= checks later.
    o.CompensacionSaldosAFavor().SetAno(0);
    m.Incapacidades().Add().SetDiasIncapacidad(3);
    // The same mapper is used a second time. The names collected below appear once each, so
    // nothing of the first node is left over.
    mapper.SetNodeFromComplSat(m);
    xml::NodePtr n = mapper.Nodo();
    std::string orden;
    for (xml::NodePtr c = n->ChildNodes().First(); c; c = c->NextSibling()) orden += c->LocalName() + " ";
    EXPECT_EQ(orden, "Emisor Receptor Percepciones Deducciones OtrosPagos Incapacidades ");
    std::string texto = n->XML();
    EXPECT_NE(texto.find("CuentaBancaria=\"0123456789\""), std::string::npos);
    // This part of a perception is written with empty attributes although nothing was set in it.
    EXPECT_NE(texto.find("<nomina12:AccionesOTitulos ValorMercado=\"\" PrecioAlOtorgarse=\"\"/>"), std::string::npos);
    EXPECT_NE(texto.find("Dias=\"2\""), std::string::npos);
    // The count of years was never set and is 0, so its attribute is omitted, unlike the text
    // values, which are written empty.
    EXPECT_EQ(texto.find("NumAñosServicio"), std::string::npos);
    EXPECT_EQ(texto.find("Año="), std::string::npos);
    TbrlXmlData x;
    xml::NodePtr ps = x.FindChildNode(n, "nomina12:Percepciones");
    std::string hijos;
    for (xml::NodePtr c = ps->ChildNodes().First(); c; c = c->NextSibling()) hijos += c->LocalName() + " ";
    // The two single parts follow the perceptions even though they are empty. Once the list has an
    // entry, they are written with it.
    EXPECT_EQ(hijos, "Percepcion JubilacionPensionRetiro SeparacionIndemnizacion ");

    // Its own node gives the same string as a parsed copy of it (the node declares no
    // namespace: the document's root does, from the mapper's NameSpace).
    TbrlCadenaOriginalBuilder propio, copia;
    mapper.AportaACadenaOriginal(propio);
    TbrlComplSatNominaMapperV12 otro;
    // The first space comes right after the element name, so the declaration becomes the first
    // attribute. Parsing would fail on the undeclared prefix without it.
    texto.insert(texto.find(' '), " " + mapper.NameSpace());
    otro.SetNodo(xml::LoadXMLData(texto)->DocumentElement());
    otro.AportaACadenaOriginal(copia);
    EXPECT_EQ(propio.CadenaOriginal(), copia.CadenaOriginal());
    // Comes from the perception key 001, the overtime values 2 and 8, and the deduction key 002.
    // The empty texts that lie between them in the node leave no trace in the string.
    EXPECT_NE(propio.CadenaOriginal().find("|001|2|8|002|"), std::string::npos);
}

TEST(ComplSatNominaMapper, ModelFromXml) {
    std::string t = Lee(Datos("cfdi40-completo.xml"));
    // Searches for the type E as well, so that this payroll is cut out even if the document holds
    // another one before it.
    size_t a = t.find("<nomina12:Nomina Version=\"1.2\" TipoNomina=\"E\"");
    // The closing tag is 18 characters long, and adding them keeps it inside the cut text.
    // Starting the search at a finds the end that belongs to this element.
    size_t b = t.find("</nomina12:Nomina>", a) + 18;
    std::string nomina = t.substr(a, b - a);
    // Position 16 is just behind the opened element name. The declaration stood on the root of the
    // document and was lost when the fragment was cut out.
    nomina.insert(16, std::string(" ") + kEspacios);
    TbrlComplSatNominaMapperV12 mapper;
    auto m = mapper.XmlToComplSat(nomina);
    // XmlToComplSat only returns a model and leaves the mapper without a node. To contribute to
    // the original string, the mapper still needs SetNodo or SetNodeFromComplSat.
    EXPECT_EQ(mapper.Nodo(), nullptr);
    EXPECT_EQ(m->TipoNomina(), "E");
    EXPECT_EQ(m->Emisor().RegistroPatronal(), "B5510768108");
    EXPECT_EQ(m->Emisor().EntidadSNCF().OrigenRecurso(), "");  // not read
    EXPECT_EQ(m->Receptor().Antiguedad(), "P468W");
    EXPECT_EQ(m->Receptor().CuentaBancaria(), "");             // not read
    // Values that are not read stay at their defaults. A model obtained this way and written again
    // with SetNodeFromComplSat would lack them, so it cannot stand in for the original node.
    EXPECT_EQ(m->Receptor().GetSubContratacionCount(), 0);     // not read
    EXPECT_EQ(m->Percepciones().Count(), 3);
    EXPECT_EQ(m->Percepciones().GetPercepcion(1).Count(), 0);  // overtime not read
    // This value is converted to a number, while amounts such as MontoDiario stay text and keep
    // their decimals, as in 10.00.
    EXPECT_EQ(m->Percepciones().SeparacionIndemnizacion().NumAnosServicio(), 9);
    EXPECT_EQ(m->Percepciones().JubilacionPensionRetiro().MontoDiario(), "10.00");
    EXPECT_EQ(m->Deducciones().Count(), 2);
    EXPECT_EQ(m->Deducciones().TotalImpuestosRetenidos(), "");  // not read
    // The compensation is looked up in the second payment and the subsidy in the first, so both
    // parts are tied to their own payment.
    EXPECT_EQ(m->OtrosPagos().GetOtroPago(1).CompensacionSaldosAFavor().Ano(), 2023);
    EXPECT_EQ(m->OtrosPagos().GetOtroPago(0).SubsidioAlEmpleado().SubsidioCausado(), "50.00");
    EXPECT_EQ(m->Incapacidades().Count(), 0);  // not read
    EXPECT_THROW(mapper.XmlToComplSat("<nomina12:Nomina"), xml::EDOMParseError);
}

}  // namespace
}  // namespace brl
