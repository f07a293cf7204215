// The bindings against the shared sample documents: every sample loads, values read
// through the typed accessors, a document round trip, new documents against references.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cfdi/bindings/Cfdiv40.h"
#include "cfdi/bindings/Cfdv22.h"
#include "cfdi/bindings/ImpLocalV1.h"
#include "cfdi/bindings/NominaV12.h"
#include "cfdi/bindings/Pagosv2.h"
#include "cfdi/bindings/cfdiv33.h"
#include "cfdi/bindings/pagosv1.h"
#include "support/test_env.h"

using namespace brl;
using xml::NodePtr;
namespace fs = std::filesystem;

namespace {

fs::path Cfdi() { return brl::test::TestDataDir() / "cfdi"; }

// The name may carry a subdirectory, as in samples40/cfdv40-nomina12.xml, because it is joined to
// the data directory as a path.
std::string Sample(const std::string& name) { return brl::test::ReadFile(Cfdi() / name); }

// The XML text of the first complement of that name in an invoice.
std::string ComplementXml(const std::string& invoice, const std::string& name) {
    // This works on the raw document rather than on a typed invoice, so the same helper serves 4.0
    // and 3.3 files. The wrapper is looked up without a prefix, while callers give the complement
    // with its prefix, such as nomina12:Nomina.
    auto root = xml::LoadXMLData(invoice)->DocumentElement();
    auto complemento = root->ChildNodes().FindNode("Complemento");
    // An invoice without the wrapper, or without that complement, yields an empty string here.
    // Callers hand the result straight to a Load function, so a wrong name in a table row shows up
    // there and not in this helper.
    if (!complemento) return "";
    auto node = complemento->ChildNodes().FindNode(name);
    return node ? node->XML() : "";
}

// Runs the command through the system shell, which is what lets a caller use a pipe, and returns
// what it wrote to standard output. If the process can't be started the result is empty, the same
// as for a command that printed nothing, so a caller that needs output has to test for it.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    // The byte count from each read is passed to append, because the buffer is not null terminated
    // and the last read is usually shorter than 4096.
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The exit status is not passed on: a command that fails is visible to the caller just through
    // empty or shortened output.
    pclose(p);
    return out;
}

// Element names with their attributes, in document order.
void Outline(const NodePtr& node, std::vector<std::string>& out) {
    // An element a with x=1 and then y=2 becomes the line "a x=1 y=2". With the attributes swapped
    // it becomes "a y=2 x=1", so comparing lines also compares the written order of attributes.
    std::string line = node->NodeName();
    auto attrs = node->AttributeNodes();
    for (int i = 0; i < attrs.Count(); ++i) line += " " + attrs[i]->NodeName() + "=" + attrs[i]->Text();
    // Pushing the parent before visiting its children gives document order. Depth is not part of
    // the line, so nesting has to be checked by other means, as the round trip test does with the
    // canonical form.
    out.push_back(line);
    // Text nodes are passed over, so indentation between elements makes no difference to the
    // outline.
    auto children = node->ChildNodes();
    for (int i = 0; i < children.Count(); ++i)
        if (children[i]->NodeType() == xml::TNodeType::Element) Outline(children[i], out);
}

}  // namespace

// Each invoice is first parsed generically to learn its version, then loaded through the matching
// binding. Its complements are then taken from the Complemento node and loaded through their own
// bindings, and the totals at the end guard against a walk that silently skipped files.
TEST(BindingSamples, EverySampleLoadsWithItsComplements) {
    std::map<std::string, int> complements;
    int invoices = 0;
    // The directory iterator does not descend, so the two subdirectories are named beside the top
    // one, which the empty string stands for.
    for (const char* dir : {"", "samples40", "samples33"}) {
        for (const auto& entry : fs::directory_iterator(Cfdi() / dir)) {
            std::string name = entry.path().filename().string();
            // Searching backwards from position 0 can match nowhere but at the start, which makes
            // this a "starts with" test. Those files are left out before any invoice loader sees
            // them.
            if (entry.path().extension() != ".xml" || name.rfind("retenciones", 0) == 0) continue;
            // Adds the file path to any failure reported inside this iteration, since the
            // assertions themselves don't say which sample they were looking at.
            SCOPED_TRACE(entry.path().string());
            std::string text = brl::test::ReadFile(entry.path());
            // The binding can't be chosen until the version is known, hence this separate parse. A
            // root without the attribute gives an empty string, which falls to the else branch and
            // fails the check for 3.3 there.
            std::string version = xml::LoadXMLData(text)->DocumentElement()->GetAttribute("Version").value_or("");
            // Declared outside the branches because the typed invoice c goes out of scope at the
            // end of each one, while the complement loop below still needs the node.
            NodePtr complemento;
            if (version == "4.0") {
                auto c = Cfdiv40::LoadComprobante(text);
                EXPECT_EQ(c->Get_Version(), "4.0");
                // ASSERT leaves the whole test at once, so an invoice without concepts stops the
                // walk over the remaining samples, while the EXPECT checks record a failure and
                // carry on.
                ASSERT_GT(c->Get_Conceptos()->Count(), 0);
                for (int i = 0; i < c->Get_Conceptos()->Count(); ++i)
                    EXPECT_NE(c->Get_Conceptos()->Get_Concepto(i)->Get_Descripcion(), "");
                complemento = c->Get_Complemento();
            } else {
                // Whatever is not 4.0 must be 3.3. A sample with a further version needs its own
                // branch before it can be added to these directories.
                ASSERT_EQ(version, "3.3");
                auto c = cfdiv33::LoadComprobante(text);
                ASSERT_GT(c->Get_Conceptos()->Count(), 0);
                // Reading index 0 relies on the count check just above.
                EXPECT_NE(c->Get_Conceptos()->Get_Concepto(0)->Get_ClaveProdServ(), "");
                complemento = c->Get_Complemento();
            }
            ++invoices;
            auto children = complemento->ChildNodes();
            for (int i = 0; i < children.Count(); ++i) {
                NodePtr node = children[i];
                if (node->NodeType() != xml::TNodeType::Element) continue;
                std::string tag = node->NodeName();
                // From here to the end of the loop body, text means the complement and hides the
                // invoice text of the outer scope.
                std::string text = node->XML();  // a copy's text, re-parsed as the mappers do
                // The comparison is on the literal prefixed name. A sample that bound the same
                // namespace to another prefix would drop to the last branch and be missing from
                // the counts.
                if (tag == "nomina12:Nomina") {
                    EXPECT_EQ(NominaV12::LoadNomina(text)->Get_Version(), "1.2");
                } else if (tag == "pago10:Pagos") {
                    EXPECT_GT(pagosv1::LoadPagos(text)->Count(), 0);
                } else if (tag == "pago20:Pagos") {
                    EXPECT_GT(Pagosv2::LoadPagos(text)->Get_Pago()->Count(), 0);
                } else if (tag == "implocal:ImpuestosLocales") {
                    EXPECT_EQ(ImpLocalV1::LoadImpuestosLocales(text)->Get_version(), "1.0");
                } else {
                    // Complements without a binding under test, such as tfd:TimbreFiscalDigital,
                    // leave here and are not counted.
                    continue;
                }
                ++complements[tag];
            }
        }
    }
    // The invoice total is a lower bound, so ordinary samples can be added freely. The complement
    // totals are exact and count elements rather than files: a new sample with, say, a payroll
    // complement means raising the 2 below to 3.
    EXPECT_GE(invoices, 50);
    EXPECT_EQ(complements["nomina12:Nomina"], 2);
    EXPECT_EQ(complements["pago10:Pagos"], 3);
    EXPECT_EQ(complements["pago20:Pagos"], 4);
    EXPECT_EQ(complements["implocal:ImpuestosLocales"], 1);
}

// A table of expected values, each paired with a function that loads the sample text and walks the
// typed accessors to one attribute. The helpers at the top turn functions over different root
// types into one common type, from file text to string, so that all rows fit in one vector.
TEST(BindingSamples, ValuesReadThroughTheTypedAccessors) {
    using Read = std::function<std::string(const std::string&)>;
    // Naming the root type in the parameter lets the rows use short generic lambdas with auto&.
    // The loaded invoice is a temporary that is held until f returns, and f returns its string by
    // value, so nothing refers to the document afterwards.
    auto v40 = [](std::function<std::string(Cfdiv40::IXMLComprobante&)> f) -> Read {
        return [f](const std::string& t) { return f(*Cfdiv40::LoadComprobante(t)); };
    };
    auto v33 = [](std::function<std::string(cfdiv33::IXMLComprobante&)> f) -> Read {
        return [f](const std::string& t) { return f(*cfdiv33::LoadComprobante(t)); };
    };
    // Complement readers first cut the complement out of the invoice and then load it as a
    // document of its own. The invoice version plays no part in this, which is why the rows below
    // use this reader on both a 4.0 and a 3.3 file.
    auto nomina = [](std::function<std::string(NominaV12::IXMLNomina&)> f) -> Read {
        return [f](const std::string& t) { return f(*NominaV12::LoadNomina(ComplementXml(t, "nomina12:Nomina"))); };
    };
    auto pago10 = [](std::function<std::string(pagosv1::IXMLPagos&)> f) -> Read {
        return [f](const std::string& t) { return f(*pagosv1::LoadPagos(ComplementXml(t, "pago10:Pagos"))); };
    };
    auto pago20 = [](std::function<std::string(Pagosv2::IXMLPagos&)> f) -> Read {
        return [f](const std::string& t) { return f(*Pagosv2::LoadPagos(ComplementXml(t, "pago20:Pagos"))); };
    };
    auto implocal = [](std::function<std::string(ImpLocalV1::IXMLImpuestosLocales&)> f) -> Read {
        return [f](const std::string& t) {
            return f(*ImpLocalV1::LoadImpuestosLocales(ComplementXml(t, "implocal:ImpuestosLocales")));
        };
    };
    // Some accessors return integers. They are turned into decimal text so they can share the
    // expected column, as with 109 for NumParcialidad.
    auto str = [](long v) { return std::to_string(v); };
    // The path is a label for the failure message and is never evaluated. The read function alone
    // decides which value is fetched, so the two must be kept in step by hand. Indexes in both are
    // zero-based.
    struct Row {
        const char* file;
        const char* path;
        std::string expected;
        Read read;
    };
    // Expected values are the exact attribute text, not numbers: 0.160000 keeps its trailing zeros
    // and 247500 has no decimals. The leading space in " AAA010101AAA" and the double spaces in
    // the customs numbers are intended too, as they show that the accessors neither trim nor
    // collapse spaces.
    const std::vector<Row> rows = {
        {"cfdi40-valid.xml", "@Total", "3327.01", v40([](auto& c) { return c.Get_Total(); })},
        {"cfdi40-valid.xml", "@Exportacion", "01", v40([](auto& c) { return c.Get_Exportacion(); })},
        {"cfdi40-valid.xml", "Emisor/@Nombre", "ESCUELA KEMPER URGATE",
         v40([](auto& c) { return c.Get_Emisor()->Get_Nombre(); })},
        {"cfdi40-valid.xml", "Receptor/@DomicilioFiscalReceptor", "54700",
         v40([](auto& c) { return c.Get_Receptor()->Get_DomicilioFiscalReceptor(); })},
        {"cfdi40-valid.xml", "Conceptos/Concepto[0]/@Descripcion", "Portable tetris gamepad pro++ ⏻",
         v40([](auto& c) { return c.Get_Conceptos()->Get_Concepto(0)->Get_Descripcion(); })},
        {"cfdi40-valid.xml", "Conceptos/Concepto[0]/Impuestos/Traslados/Traslado[0]/@TasaOCuota", "0.160000",
         v40([](auto& c) {
             // This is the tax of a single concept. The next row reads the invoice-level
             // Impuestos, which is a separate element with a similar chain of accessors.
             return c.Get_Conceptos()->Get_Concepto(0)->Get_Impuestos()->Get_Traslados()->Get_Traslado(0)->Get_TasaOCuota();
         })},
        {"cfdi40-valid.xml", "Impuestos/Traslados/Traslado[0]/@Base", "2868.11",
         v40([](auto& c) { return c.Get_Impuestos()->Get_Traslados()->Get_Traslado(0)->Get_Base(); })},
        {"cfdi40-valid.xml", "Complemento/TimbreFiscalDigital/@UUID", "6F35D3B5-3651-5370-BC2C-14CDBE384CD7",
         v40([](auto& c) {
             // Get_Complemento returns a plain node rather than a typed one, so the stamp is found
             // by its prefixed name and read as a raw attribute. A missing attribute becomes an
             // empty string and fails the comparison.
             return c.Get_Complemento()->ChildNodes().FindNode("tfd:TimbreFiscalDigital")->GetAttribute("UUID").value_or("");
         })},
        {"samples40/cfdv40-ejemplo-signed-tfd.xml", "InformacionGlobal/@Año", "2021",
         v40([](auto& c) { return c.Get_InformacionGlobal()->Get_Año(); })},
        {"samples40/cfdv40-nomina12.xml", "CfdiRelacionados[0]/CfdiRelacionado[0]/@UUID",
         "F4F09AEF-57F2-4BE0-A828-87D1A80ED61C",
         v40([](auto& c) { return c.Get_CfdiRelacionados()->Get_Item(0)->Get_CfdiRelacionado(0)->Get_UUID(); })},
        {"samples40/cfdv40-nomina12.xml", "Emisor/@Rfc", " AAA010101AAA",
         v40([](auto& c) { return c.Get_Emisor()->Get_Rfc(); })},
        {"created-with-discounts-40.xml", "@TipoCambio", "18.9008", v40([](auto& c) { return c.Get_TipoCambio(); })},
        {"created-with-discounts-40.xml", "Conceptos/Concepto[1]/@Descripcion", "Pantalla led 3x4\" con entrada HDMI",
         v40([](auto& c) { return c.Get_Conceptos()->Get_Concepto(1)->Get_Descripcion(); })},
        {"samples33/cfdv33-base.xml", "CfdiRelacionados/@TipoRelacion", "02",
         v33([](auto& c) { return c.Get_CfdiRelacionados()->Get_TipoRelacion(); })},
        {"samples33/cfdv33-base.xml", "Receptor/@NumRegIdTrib", "987654321",
         v33([](auto& c) { return c.Get_Receptor()->Get_NumRegIdTrib(); })},
        {"samples33/cfdv33-base.xml", "Conceptos/Concepto[0]/CuentaPredial/@Numero", "51888",
         v33([](auto& c) { return c.Get_Conceptos()->Get_Concepto(0)->Get_CuentaPredial()->Get_Numero(); })},
        {"samples33/cfdv33-base.xml", "Conceptos/Concepto[1]/InformacionAduanera[0]/@NumeroPedimento",
         "15  48  4567  6001234",
         v33([](auto& c) {
             // Under a concept, the customs information is a list object that is then indexed with
             // Get_Item.
             return c.Get_Conceptos()->Get_Concepto(1)->Get_InformacionAduanera()->Get_Item(0)->Get_NumeroPedimento();
         })},
        {"samples33/cfdv33-base.xml", "Conceptos/Concepto[2]/Parte[0]/InformacionAduanera[0]/@NumeroPedimento",
         "15  48  4567  6001235",
         v33([](auto& c) {
             // Under a Parte, the accessor of the same name takes the index itself, with no list
             // object in between. The two forms are not interchangeable.
             return c.Get_Conceptos()->Get_Concepto(2)->Get_Parte()->Get_Item(0)->Get_InformacionAduanera(0)->Get_NumeroPedimento();
         })},
        {"samples33/cfdv33-base.xml", "Conceptos/Concepto[2]/Impuestos/Retenciones/Retencion[0]/@Base", "17000",
         v33([](auto& c) {
             return c.Get_Conceptos()->Get_Concepto(2)->Get_Impuestos()->Get_Retenciones()->Get_Retencion(0)->Get_Base();
         })},
        {"samples33/cfdv33-pagos10.xml", "Impuestos/Retenciones/Retencion[0]/@Importe", "247500",
         v33([](auto& c) { return c.Get_Impuestos()->Get_Retenciones()->Get_Retencion(0)->Get_Importe(); })},
        {"samples33/cfdv33-multiples-tasas.xml", "Conceptos/Concepto[0]/Impuestos/Traslados/Traslado[0]/@TipoFactor",
         "Exento",
         v33([](auto& c) {
             return c.Get_Conceptos()->Get_Concepto(0)->Get_Impuestos()->Get_Traslados()->Get_Traslado(0)->Get_TipoFactor();
         })},
        {"samples40/cfdv40-nomina12.xml", "Nomina/@TotalOtrosPagos", "123.45",
         nomina([](auto& n) { return n.Get_TotalOtrosPagos(); })},
        {"samples40/cfdv40-nomina12.xml", "Nomina/Emisor/EntidadSNCF/@OrigenRecurso", "IP",
         nomina([](auto& n) { return n.Get_Emisor()->Get_EntidadSNCF()->Get_OrigenRecurso(); })},
        {"samples40/cfdv40-nomina12.xml", "Nomina/Receptor/@Antigüedad", "P3Y2M23D",
         nomina([](auto& n) { return n.Get_Receptor()->Get_Antigüedad(); })},
        {"samples40/cfdv40-nomina12.xml", "Nomina/Receptor/@Sindicalizado", "Sí",
         nomina([](auto& n) { return n.Get_Receptor()->Get_Sindicalizado(); })},
        {"samples40/cfdv40-nomina12.xml", "Nomina/Receptor/@CuentaBancaria", "1234567890",
         nomina([](auto& n) { return n.Get_Receptor()->Get_CuentaBancaria(); })},
        {"samples40/cfdv40-nomina12.xml", "Nomina/Receptor/SubContratacion[1]/@RfcLabora", "BBB010101AAA",
         nomina([](auto& n) { return n.Get_Receptor()->Get_SubContratacion(1)->Get_RfcLabora(); })},
        {"samples40/cfdv40-nomina12.xml", "Nomina/Percepciones/Percepcion[1]/HorasExtra[1]/@TipoHoras", "03",
         nomina([](auto& n) {
             // Percepcion and HorasExtra both repeat, so each step first gets the list and then an
             // item: the second overtime entry of the second perception.
             return n.Get_Percepciones()->Get_Percepcion()->Get_Item(1)->Get_HorasExtra()->Get_Item(1)->Get_TipoHoras();
         })},
        {"samples40/cfdv40-nomina12.xml", "Nomina/Percepciones/Percepcion[0]/HorasExtra[0]/@HorasExtra", "8",
         nomina([str](auto& n) {
             // The name HorasExtra occurs twice in the chain with different meanings. The first
             // call gives the list of child elements, the last one the integer attribute on one of
             // them.
             return str(n.Get_Percepciones()->Get_Percepcion()->Get_Item(0)->Get_HorasExtra()->Get_Item(0)->Get_HorasExtra());
         })},
        {"samples40/cfdv40-nomina12.xml", "Nomina/Percepciones/Percepcion[0]/AccionesOTitulos/@ValorMercado",
         "12345.67",
         nomina([](auto& n) {
             return n.Get_Percepciones()->Get_Percepcion()->Get_Item(0)->Get_AccionesOTitulos()->Get_ValorMercado();
         })},
        {"samples40/cfdv40-nomina12.xml", "Nomina/Percepciones/SeparacionIndemnizacion/@NumAñosServicio", "7",
         nomina([str](auto& n) { return str(n.Get_Percepciones()->Get_SeparacionIndemnizacion()->Get_NumAñosServicio()); })},
        {"samples40/cfdv40-nomina12.xml", "Nomina/Deducciones/Deduccion[1]/@TipoDeduccion", "100",
         nomina([](auto& n) { return n.Get_Deducciones()->Get_Deduccion(1)->Get_TipoDeduccion(); })},
        {"samples40/cfdv40-nomina12.xml", "Nomina/OtrosPagos/OtroPago[0]/CompensacionSaldosAFavor/@Año", "2016",
         nomina([str](auto& n) { return str(n.Get_OtrosPagos()->Get_OtroPago(0)->Get_CompensacionSaldosAFavor()->Get_Año()); })},
        {"samples40/cfdv40-nomina12.xml", "Nomina/Incapacidades/Incapacidad[1]/@DiasIncapacidad", "2",
         nomina([str](auto& n) { return str(n.Get_Incapacidades()->Get_Incapacidad(1)->Get_DiasIncapacidad()); })},
        {"samples33/cfdv33-nomina12.xml", "Nomina/OtrosPagos/OtroPago[1]/SubsidioAlEmpleo/@SubsidioCausado", "1234.56",
         nomina([](auto& n) { return n.Get_OtrosPagos()->Get_OtroPago(1)->Get_SubsidioAlEmpleo()->Get_SubsidioCausado(); })},
        {"samples33/cfdv33-pagos10.xml", "Pagos/Pago[0]/@Monto", "10.123",
         pago10([](auto& p) { return p.Get_Pago(0)->Get_Monto(); })},
        {"samples33/cfdv33-pagos10.xml", "Pagos/Pago[0]/DoctoRelacionado[0]/@MetodoDePagoDR", "PPD",
         pago10([](auto& p) { return p.Get_Pago(0)->Get_DoctoRelacionado()->Get_Item(0)->Get_MetodoDePagoDR(); })},
        {"samples33/cfdv33-pagos10.xml", "Pagos/Pago[0]/DoctoRelacionado[0]/@NumParcialidad", "109",
         pago10([str](auto& p) { return str(p.Get_Pago(0)->Get_DoctoRelacionado()->Get_Item(0)->Get_NumParcialidad()); })},
        {"samples33/cfdv33-pagos10.xml", "Pagos/Pago[0]/Impuestos[0]/Retenciones/Retencion[1]/@Importe", "10.345",
         pago10([](auto& p) {
             // In this binding a payment holds a list of Impuestos, so an item must be picked
             // before reaching its Retenciones. In the 2.0 rows further down, ImpuestosP is read
             // directly from the payment.
             return p.Get_Pago(0)->Get_Impuestos()->Get_Item(0)->Get_Retenciones()->Get_Retencion(1)->Get_Importe();
         })},
        {"samples33/cfdv33-pagos10.xml", "Pagos/Pago[0]/Impuestos[0]/Traslados/Traslado[1]/@TipoFactor", "Cuota",
         pago10([](auto& p) {
             return p.Get_Pago(0)->Get_Impuestos()->Get_Item(0)->Get_Traslados()->Get_Traslado(1)->Get_TipoFactor();
         })},
        {"created-pago-with-ns-at-root-33.xml", "Pagos/Pago[0]/DoctoRelacionado[1]/@ImpSaldoInsoluto", "7000.00",
         pago10([](auto& p) { return p.Get_Pago(0)->Get_DoctoRelacionado()->Get_Item(1)->Get_ImpSaldoInsoluto(); })},
        {"created-cfdi40-pago20-valid.xml", "Pagos/Totales/@TotalTrasladosImpuestoIVA16", "2068.96",
         pago20([](auto& p) { return p.Get_Totales()->Get_TotalTrasladosImpuestoIVA16(); })},
        {"created-cfdi40-pago20-valid.xml", "Pagos/Pago[0]/DoctoRelacionado[1]/@NumParcialidad", "1",
         pago20([str](auto& p) { return str(p.Get_Pago()->Get_Item(0)->Get_DoctoRelacionado()->Get_Item(1)->Get_NumParcialidad()); })},
        {"created-cfdi40-pago20-valid.xml", "Pagos/Pago[0]/DoctoRelacionado[0]/ImpuestosDR/TrasladosDR/TrasladoDR[0]/@BaseDR",
         "10344.83",
         pago20([](auto& p) {
             // Payments 2.0 keep taxes at two levels. This chain reads the base for one related
             // document, 10344.83, while the row after it reads the base for the payment,
             // 12931.040000, through ImpuestosP.
             return p.Get_Pago()->Get_Item(0)->Get_DoctoRelacionado()->Get_Item(0)->Get_ImpuestosDR()->Get_TrasladosDR()
                 ->Get_TrasladoDR(0)->Get_BaseDR();
         })},
        {"created-cfdi40-pago20-valid.xml", "Pagos/Pago[0]/ImpuestosP/TrasladosP/TrasladoP[0]/@BaseP", "12931.040000",
         pago20([](auto& p) {
             return p.Get_Pago()->Get_Item(0)->Get_ImpuestosP()->Get_TrasladosP()->Get_TrasladoP(0)->Get_BaseP();
         })},
        {"samples40/cfdv40-pagos20-all.xml", "Pagos/Pago[0]/DoctoRelacionado[0]/@EquivalenciaDR", "0.000001",
         pago20([](auto& p) { return p.Get_Pago()->Get_Item(0)->Get_DoctoRelacionado()->Get_Item(0)->Get_EquivalenciaDR(); })},
        {"samples40/cfdv40-pagos20-all.xml", "Pagos/Pago[0]/DoctoRelacionado[0]/ImpuestosDR/RetencionesDR/RetencionDR[0]/@TipoFactorDR",
         "Exento",
         pago20([](auto& p) {
             return p.Get_Pago()->Get_Item(0)->Get_DoctoRelacionado()->Get_Item(0)->Get_ImpuestosDR()->Get_RetencionesDR()
                 ->Get_RetencionDR(0)->Get_TipoFactorDR();
         })},
        {"samples40/cfdv40-pagos20-all.xml", "Pagos/Pago[0]/ImpuestosP/RetencionesP/RetencionP[0]/@ImpuestoP", "003",
         pago20([](auto& p) {
             return p.Get_Pago()->Get_Item(0)->Get_ImpuestosP()->Get_RetencionesP()->Get_RetencionP(0)->Get_ImpuestoP();
         })},
        {"samples40/cfdv40-pagos20-all.xml", "Pagos/Totales/@TotalRetencionesISR", "0.00",
         pago20([](auto& p) { return p.Get_Totales()->Get_TotalRetencionesISR(); })},
        {"samples40/cfdv40-implocal.xml", "ImpuestosLocales/@TotaldeTraslados", "1234.56",
         implocal([](auto& i) { return i.Get_TotaldeTraslados(); })},
        {"samples40/cfdv40-implocal.xml", "ImpuestosLocales/RetencionesLocales[1]/@TasadeRetencion", "456.78",
         implocal([](auto& i) { return i.Get_RetencionesLocales()->Get_Item(1)->Get_TasadeRetencion(); })},
        {"samples40/cfdv40-implocal.xml", "ImpuestosLocales/TrasladosLocales[1]/@ImpLocTrasladado", "234.56",
         implocal([](auto& i) { return i.Get_TrasladosLocales()->Get_Item(1)->Get_ImpLocTrasladado(); })},
    };
    // Each row loads its file afresh, so no row depends on another, and EXPECT lets the rest run
    // after a mismatch.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " " + row.path);
        EXPECT_EQ(row.read(Sample(row.file)), row.expected);
    }
}

// Loads an invoice through the binding, writes it back unchanged and compares it with the original
// in two ways: by canonical form for content and nesting, then by outline for the attribute order
// that canonical form hides.
TEST(BindingSamples, SealedInvoiceRoundTripKeepsAttributesAndOrder) {
    brl::test::TempDir dir;
    for (const char* name : {"cfdi40-valid.xml", "created-cfdi40-pago20-valid.xml", "created-with-discounts-40.xml"}) {
        SCOPED_TRACE(name);
        fs::path original = Cfdi() / name;
        auto c = Cfdiv40::LoadComprobante(brl::test::ReadFile(original));
        std::string ours = c->OwnerDocument()->XML();
        brl::test::WriteFile(dir / "ours.xml", ours);
        // Our output is canonicalised as it stands, while blank nodes are stripped from the
        // original first. Indentation that the binding kept or added would therefore show up as a
        // difference.
        std::string canonicalOurs = Shell("xmllint --c14n " + (dir / "ours.xml").string());
        // The final dash makes the second xmllint read the first one's output from the pipe.
        std::string canonicalOriginal = Shell("xmllint --noblanks " + original.string() + " | xmllint --c14n -");
        // Without this check a machine lacking xmllint would give two empty strings, and the
        // comparison below would pass without having compared anything.
        ASSERT_FALSE(canonicalOriginal.empty());
        EXPECT_EQ(canonicalOurs, canonicalOriginal);
        // Canonical forms sort attributes; compare their written order as well.
        std::vector<std::string> a, b;
        // Both sides go through the same parser, so a difference between the outlines comes from
        // the written text and not from how it was read.
        Outline(xml::LoadXMLData(ours)->DocumentElement(), a);
        Outline(xml::LoadXMLData(brl::test::ReadFile(original))->DocumentElement(), b);
        EXPECT_EQ(a, b);
        // Canonical form drops the XML declaration, so its presence is checked here. Just the
        // beginning is compared, which leaves the encoding name open.
        EXPECT_EQ(ours.rfind("<?xml version=\"1.0\" encoding=\"", 0), 0u);
    }
}

// Builds documents from nothing through the typed setters and compares the serialised text with
// stored files. The comparison is exact, so attribute order, number formatting and namespace
// declarations all count, and a change to the calls may require a change to the reference.
TEST(BindingSamples, NewDocumentsMatchTheirReferences) {
    // These references live next to the test in the source tree, not in the shared sample
    // directory used by the other tests.
    fs::path data = brl::test::SourceDir() / "tests" / "cfdi" / "bindings" / "data";

    // CFDI 4.0 with a payroll complement, written in schema order.
    auto c = Cfdiv40::NewComprobante();
    c->DeclareNamespace("xsi", "http://www.w3.org/2001/XMLSchema-instance");
    c->Set_Version("4.0");
    c->Set_Serie("N");
    c->Set_Folio("0001");
    c->Set_Fecha("2024-01-15T10:00:00");
    c->Set_SubTotal("1000.00");
    c->Set_Descuento("100.00");
    c->Set_Moneda("MXN");
    // Amounts are passed as text and nothing here computes them. The figures are kept consistent
    // by hand: 1000.00 less the discount of 100.00 gives 900.00.
    c->Set_Total("900.00");
    c->Set_TipoDeComprobante("N");
    c->Set_Exportacion("01");
    c->Set_MetodoPago("PUE");
    c->Set_LugarExpedicion("86000");
    // Single children have no Add step: the getter itself supplies the element to fill in, even on
    // a new document. Repeated ones, such as the concepts below, get a new item from Add on their
    // list.
    auto emisor = c->Get_Emisor();
    emisor->Set_Rfc("EKU9003173C9");
    emisor->Set_Nombre("ESCUELA KEMPER URGATE");
    emisor->Set_RegimenFiscal("601");
    auto receptor = c->Get_Receptor();
    receptor->Set_Rfc("XOJI740919U48");
    receptor->Set_Nombre("INGRID XODAR JIMENEZ");
    receptor->Set_DomicilioFiscalReceptor("88965");
    receptor->Set_RegimenFiscalReceptor("605");
    receptor->Set_UsoCFDI("CN01");
    auto concepto = c->Get_Conceptos()->Add();
    concepto->Set_ClaveProdServ("84111505");
    concepto->Set_Cantidad("1");
    concepto->Set_ClaveUnidad("ACT");
    concepto->Set_Descripcion("Pago de nómina");
    concepto->Set_ValorUnitario("1000.00");
    concepto->Set_Importe("1000.00");
    concepto->Set_Descuento("100.00");
    concepto->Set_ObjetoImp("01");
    // The payroll complement starts as a separate root with its own namespace declaration. It
    // becomes part of the invoice when it is added to the Complemento node below.
    auto nomina = NominaV12::NewNomina(true);
    nomina->DeclareNamespace("nomina12", "http://www.sat.gob.mx/nomina12");
    nomina->Set_Version("1.2");
    nomina->Set_TipoNomina("O");
    nomina->Set_NumDiasPagados("15");
    nomina->Get_Emisor()->Set_RegistroPatronal("B5510768108");
    auto nreceptor = nomina->Get_Receptor();
    nreceptor->Set_Curp("XOJI740919MDFDMN09");
    nreceptor->Set_Antigüedad("P54W");
    // An account number is set as text, so its two leading zeros survive. The days and hours
    // further down go through integer setters.
    nreceptor->Set_CuentaBancaria("0012345678");
    auto percepcion = nomina->Get_Percepciones()->Get_Percepcion()->Add();
    percepcion->Set_TipoPercepcion("001");
    percepcion->Set_ImporteGravado("1000.00");
    auto horas = percepcion->Get_HorasExtra()->Add();
    horas->Set_Dias(2);
    horas->Set_HorasExtra(4);
    // Add sits directly on Deducciones, whereas perceptions are added through the inner list that
    // Get_Percepcion returns.
    auto deduccion = nomina->Get_Deducciones()->Add();
    deduccion->Set_TipoDeduccion("002");
    deduccion->Set_Importe("100.00");
    // The new OtroPago gets no attributes of its own, just the nested element with its year, so
    // the reference also covers a parent that is otherwise bare.
    nomina->Get_OtrosPagos()->Add()->Get_CompensacionSaldosAFavor()->Set_Año(2023);
    // Joins the complement to the invoice through the untyped child list. Until this call the
    // invoice's own text would not contain any payroll data.
    c->Get_Complemento()->ChildNodes().Add(nomina);
    EXPECT_EQ(c->OwnerDocument()->XML(), brl::test::ReadFile(data / "new-cfdi40-nomina12.xml"));

    // CFD 2.2 without namespace, with its integer attribute.
    auto v22 = Cfdv22::NewComprobante();
    v22->Set_version("2.2");
    // The approval number is text and keeps its leading zeros as 00123, while the year on the next
    // call is an integer.
    v22->Set_noAprobacion("00123");
    v22->Set_anoAprobacion(2011);
    v22->Get_Emisor()->Get_RegimenFiscal()->Add()->Set_Regimen("Régimen General");
    v22->Get_Emisor()->Get_ExpedidoEn()->Set_pais("México");
    auto v22concepto = v22->Get_Conceptos()->Add();
    v22concepto->Set_cantidad("2");
    v22concepto->Get_InformacionAduanera()->Add()->Set_numero("15 48 4567 6001234");
    v22->Get_Impuestos()->Get_Traslados()->Add()->Set_tasa("16.00");
    EXPECT_EQ(v22->OwnerDocument()->XML(), brl::test::ReadFile(data / "new-cfd22.xml"));

    // Payments 2.0 and local taxes on their own.
    auto pagos = Pagosv2::NewPagos();
    // Here the payments element is the root of its own document, so the text compared at the end
    // comes from its own OwnerDocument and no invoice is involved.
    pagos->DeclareNamespace("pago20", "http://www.sat.gob.mx/Pagos20");
    pagos->Set_Version("2.0");
    pagos->Get_Totales()->Set_MontoTotalPagos("15000.00");
    auto pago = pagos->Get_Pago()->Add();
    pago->Set_FechaPago("2024-01-15T12:00:00");
    pago->Set_Monto("15000.00");
    auto docto = pago->Get_DoctoRelacionado()->Add();
    docto->Set_IdDocumento("00000000-1111-2222-3333-00000000000A");
    docto->Set_NumParcialidad(2);
    // One tax entry is added under the related document and the next under the payment, so both
    // levels appear in the reference.
    docto->Get_ImpuestosDR()->Get_TrasladosDR()->Add()->Set_BaseDR("12931.03");
    pago->Get_ImpuestosP()->Get_TrasladosP()->Add()->Set_ImporteP("2068.97");
    EXPECT_EQ(pagos->OwnerDocument()->XML(), brl::test::ReadFile(data / "new-pagos20.xml"));

    auto locales = ImpLocalV1::NewImpuestosLocales();
    locales->Set_version("1.0");
    locales->Get_TrasladosLocales()->Add()->Set_ImpLocTrasladado("ISH");
    // Insert at 0 on an empty list puts the item where Add would, which exercises the second way
    // of creating list items.
    locales->Get_RetencionesLocales()->Insert(0)->Set_Importe("10.00");
    EXPECT_EQ(locales->OwnerDocument()->XML(), brl::test::ReadFile(data / "new-implocal.xml"));
}

// Damages a valid invoice at random 400 times and loads the result. A damaged file may still load
// or may raise EXmlError; any other exception escapes the catch and fails the test.
TEST(BindingSamples, DamagedInvoicesLoadOrFailWithAnXmlError) {
    const std::string text = Sample("cfdi40-valid.xml");
    // The fixed seed makes the sequence of random numbers the same on each run, so a failing round
    // can be reproduced. Adding or removing a call to random changes all the damage that follows
    // it.
    std::mt19937 random(20240115);
    // The explicit length of 17 is needed because of the embedded null byte; without it the string
    // would end after the first 13 characters. The byte FF is never valid in UTF-8, and C3 is
    // valid only with a continuation byte after it.
    const std::string noise("<>&;\"'=/:!?[]\0\xC3\xFF ", 17);
    int loaded = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::string damaged = text;
        // Gives 1 to 4 edits per round, applied one after another to the same text.
        int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // The remainder needs a text that is not empty. One erase removes at most 40 bytes, so
            // four can take 160, which a sample longer than that survives.
            std::size_t at = random() % damaged.size();
            switch (random() % 3) {
                case 0: damaged[at] = noise[random() % noise.size()]; break;
                // Removes 1 to 40 bytes; near the end of the text, erase stops at the last byte
                // instead of failing.
                case 1: damaged.erase(at, 1 + random() % 40); break;
                // Copies a stretch of up to 60 bytes to another place, which can duplicate
                // attributes or tags or leave them half written. The stretch is a string of its
                // own, so inserting it into its source is well defined.
                default: damaged.insert(at, damaged.substr(random() % damaged.size(), 1 + random() % 60));
            }
        }
        // The reads and the final serialisation are inside the try as well as the load, so an
        // EXmlError from any of them counts as a refusal. The values are not compared, since the
        // damage may have changed them.
        try {
            auto c = Cfdiv40::LoadComprobante(damaged);
            c->Get_Total();
            c->Get_Emisor()->Get_Rfc();
            for (int i = 0; i < c->Get_Conceptos()->Count(); ++i) c->Get_Conceptos()->Get_Concepto(i)->Get_Importe();
            c->OwnerDocument()->XML();
            ++loaded;
        } catch (const xml::EXmlError&) {
            ++refused;
        }
    }
    // A round that ends normally adds one to exactly one of the counters. Requiring at least one
    // refusal shows that the edits really do break the XML; how many rounds still load is left
    // open.
    EXPECT_EQ(loaded + refused, 400);
    EXPECT_GT(refused, 0);
}
