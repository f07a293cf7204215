// Complement mappers: the factory's table and the edge cases of reading, writing and
// the original string.
#include <gtest/gtest.h>

#include "cfdi/documents/ComplSatCartaPorteMapperBrl.h"
#include "cfdi/documents/ComplSatCartaPorteMapperV1Brl.h"
#include "cfdi/documents/ComplSatComercioExtMapperBrl.h"
#include "cfdi/documents/ComplSatDividendosMapperV1Brl.h"
#include "cfdi/documents/ComplSatIneMapperBrl.h"
#include "cfdi/documents/ComplSatMapperFactoryBrl.h"
#include "cfdi/documents/ComplSatNotariosMapperBrl.h"
#include "cfdi/documents/ComplSatPagosExtranjerosMapperBrl.h"
#include "cfdi/documents/ComplSatPagosMapperBrl.h"
#include "cfdi/documents/ComplSatServParcialesConstMapperBrl.h"
#include "cfdi_test_util.h"
#include "complementos_util.h"
#include "platform/xml/XmlDom.h"

namespace brl {
namespace {

using namespace cfditest;

// Each row goes through the factory and the new mapper must give back the same name and namespace.
// Name and version are looked up together, so a row passes only when that exact pair is known. A
// complement added to the factory is covered here only once it has a row of its own.
TEST(ComplSatMapperFactory, EveryRowOfTheTable) {
    struct Fila {
        const char* Nombre;
        const char* Version;
        // Compared as a whole declaration, from xmlns up to and including the closing quote, so a
        // change in quoting or spacing fails too. The detallista row is the one that expects none.
        const char* NameSpace;  // prefix and namespace path, "" for none
    } filas[] = {
        {"implocal:ImpuestosLocales", "1.0", "xmlns:implocal=\"http://www.sat.gob.mx/implocal\""},
        {"donat:Donatarias", "1.0", "xmlns:donat=\"http://www.sat.gob.mx/donat\""},
        {"donat:Donatarias", "1.1", "xmlns:donat=\"http://www.sat.gob.mx/donat\""},
        {"iedu:instEducativas", "1.0", "xmlns:iedu=\"http://www.sat.gob.mx/iedu\""},
        {"detallista:detallista", "1.3.1", ""},
        {"notariospublicos:NotariosPublicos", "1.0", "xmlns:notariospublicos=\"http://www.sat.gob.mx/notariospublicos\""},
        {"servicioparcial:parcialesconstruccion", "1.0",
         "xmlns:servicioparcial=\"http://www.sat.gob.mx/servicioparcialconstruccion\""},
        {"dividendos:Dividendos", "1.0",
         "xmlns:dividendos=\"http://www.sat.gob.mx/esquemas/retencionpago/1/dividendos\""},
        {"aieps:acreditamientoIEPS", "1.0", "xmlns:aieps=\"http://www.sat.gob.mx/acreditamiento\""},
        {"ine:INE", "1.0", "xmlns:ine=\"http://www.sat.gob.mx/ine\""},
        {"ine:INE", "1.1", "xmlns:ine=\"http://www.sat.gob.mx/ine\""},
        {"cce:ComercioExterior", "1.0", "xmlns:cce=\"http://www.sat.gob.mx/ComercioExterior\""},
        {"cce11:ComercioExterior", "1.1", "xmlns:cce11=\"http://www.sat.gob.mx/ComercioExterior11\""},
        {"pagosaextranjeros:Pagosaextranjeros", "1.0",
         "xmlns:pagosaextranjeros=\"http://www.sat.gob.mx/esquemas/retencionpago/1/pagosaextranjeros\""},
        {"pago10:Pagos", "1.0", "xmlns:pago10=\"http://www.sat.gob.mx/Pagos\""},
        {"pago20:Pagos", "2.0", "xmlns:pago20=\"http://www.sat.gob.mx/Pagos20\""},
        {"cartaporte:CartaPorte", "1.0", "xmlns:cartaporte=\"http://www.sat.gob.mx/CartaPorte\""},
        {"cartaporte20:CartaPorte", "2.0", "xmlns:cartaporte20=\"http://www.sat.gob.mx/CartaPorte20\""},
        {"leyendasFisc:LeyendasFiscales", "1.0", "xmlns:leyendasFisc=\"http://www.sat.gob.mx/leyendasFiscales\""},
        {"nomina12:Nomina", "1.2", "xmlns:nomina12=\"http://www.sat.gob.mx/nomina12\""},
    };
    for (const Fila& f : filas) {
        // The expectations read the same for each row, so this trace is what tells a failing row
        // from the others.
        SCOPED_TRACE(std::string(f.Nombre) + " " + f.Version);
        auto m = TbrlComplSatMapperFactory::CreateInstance(f.Nombre, f.Version);
        // An assertion and not an expectation, because the next lines go through the pointer; an
        // unknown pair ends the test here.
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->NombreComplemento(), f.Nombre);
        EXPECT_EQ(m->NameSpace(), f.NameSpace);
        // A new mapper has no element until one of its Set methods gives it one, so callers must
        // not use Nodo() straight after creation.
        EXPECT_EQ(m->Nodo(), nullptr);
    }
    // Both versions of the donations share one class, which tells them apart by the version in the
    // element; the donations test in complementos_test.cpp shows the two different strings it
    // gives.
    EXPECT_EQ(TbrlComplSatMapperFactory::GetClass("donat:Donatarias", "1.0"),
              TbrlComplSatMapperFactory::GetClass("donat:Donatarias", "1.1"));
    // Here each version has a class of its own, so the factory may not fold 1.0 and 1.1 together
    // as it does for the donations.
    EXPECT_NE(TbrlComplSatMapperFactory::GetClass("ine:INE", "1.0"), TbrlComplSatMapperFactory::GetClass("ine:INE", "1.1"));
    EXPECT_EQ(TbrlComplSatMapperFactory::CreateInstance("ine:INE", "1.1")->SchemaLocation(),
              "http://www.sat.gob.mx/ine http://www.sat.gob.mx/sitio_internet/cfd/ine/ine11.xsd");
    // Near misses must give null and not the closest row: the right prefix with the other's
    // version, a shortened version, a capital N, and 2.00 for 2.0, which shows that versions are
    // compared as text and not as numbers. The first entry is spelled std::pair so that the type
    // of the list can be deduced from it; the others may then be plain braces.
    for (auto [n, v] : {std::pair{"cce:ComercioExterior", "1.1"}, {"cce11:ComercioExterior", "1.0"},
                        {"detallista:detallista", "1.0"}, {"Nomina12:Nomina", "1.2"}, {"pago20:Pagos", "2.00"},
                        {"pago10:Pagos", "2.0"}})
        EXPECT_EQ(TbrlComplSatMapperFactory::GetClass(n, v), nullptr) << n << " " << v;
}

// The message names the class that noticed the bad index, and EsperaError compares it letter for
// letter, so renaming a class in its message breaks callers that rely on the text as well as this
// test.
TEST(ComplementosModelos, ListsCheckTheirRange) {
    TbrlComplSatPagos p;
    // On an empty list even index 0 is out of range, as a valid index has to be below Count().
    EsperaError([&] { p.GetPago(0); }, "Error en TbrlComplSatPagos: Index fuera de rango.");
    // Add() returns a reference to the new payment, whose nested lists can be read at once without
    // being created first; they start out empty.
    TbrlPagoComplSatPagos& pago = p.Add();
    EXPECT_EQ(pago.DoctosRelacionados().Count(), 0);
    EXPECT_EQ(pago.ImpuestosP().Traslados().Count(), 0);
    // A negative index tests the lower bound, which a check against Count() alone would let
    // through.
    EsperaError([&] { pago.DoctosRelacionados().GetDoctoRelacionado(-1); },
                "Error en TbrlDoctosRelacionadosComplSatPagos: Index fuera de rango.");
    // Set replaces an entry that exists and does not append: with a count of 0, index 0 is
    // refused. The count is checked again afterwards, to show that the failed call added nothing.
    EsperaError([&] { pago.ImpuestosP().Traslados().SetImpuesto(0, std::make_unique<TbrlImpuestoComplSatPagos>()); },
                "Error en TbrlListaImpuestosComplSatPagos: Index fuera de rango.");
    EXPECT_EQ(pago.ImpuestosP().Traslados().Count(), 0);
    TbrlComplSatComercioExt c;
    EsperaError([&] { c.Mercancias().GetMercancia(0); }, "Error en TbrlMercanciasComplSatComercioExt: Index fuera de rango.");
    // The product is added inside the lambda, so the outer list has an entry and the error can
    // only come from the inner, still empty list.
    EsperaError([&] { c.Mercancias().Add().DescripcionesEspecificas().GetDescripcionEspecifica(0); },
                "Error en TbrlDescripEspecificasComplSatComericoExt: Index fuera de rango.");
    TbrlComplSatIne i;
    EsperaError([&] { i.Entidades().Add().Contabilidad().GetClaveContabilidad(1); },
                "Error en TbrlClavesContabilidadComplSatIne: Index fuera de rango.");

    // The two versions of the bill of lading keep their models in separate namespaces, and both
    // sets of classes are checked here because neither stands in for the other.
    ComplSatCartaPorteV2::TbrlComplSatCartaPorte cp;
    EsperaError([&] { cp.Ubicaciones().GetUbicacion(0); }, "Error en TbrlUbicacionesComplCartaPorte: Index fuera de rango.");
    auto& mercancia = cp.Mercancias().Add();
    EsperaError([&] { mercancia.GetCantidadTransporta(0); },
                "Error en TbrlCantidadTransportaComplCartaPorte: Index fuera de rango.");
    // Reading and replacing on the same list report different classes: the getter above names the
    // list, this setter names the goods item. The null pointer shows that the index is judged
    // first, since the expected error is about the range.
    EsperaError([&] { mercancia.SetCantidadTransporta(0, nullptr); },
                "Error en TbrlMercanciaComplCartaPorte: Index fuera de rango.");
    // Parts of the model that were never filled can be read without a null check; they answer with
    // zero counts and zero numbers, here for the ship and the model year.
    EXPECT_EQ(cp.Mercancias().TransporteMaritimo().Count(), 0);
    EXPECT_EQ(cp.Mercancias().Autotransporte().IdentificacionVehicular().AnioModeloVM(), 0);
    ComplSatCartaPorteV1::TbrlComplSatCartaPorteV1 cp1;
    EsperaError([&] { cp1.FiguraTransporte().Operadores().GetOperadores(0); },
                "Error en TbrlOperadoresListComplCartaPorte: Index fuera de rango.");
    // Two nested lists are involved: the line above fails in the outer one, while this one adds a
    // group first and so fails in the inner one, under another class name.
    EsperaError([&] { cp1.FiguraTransporte().Operadores().Add().GetOperador(0); },
                "Error en TbrlOperadoresComplCartaPorte: Index fuera de rango.");
    auto remolque = std::make_unique<ComplSatCartaPorteV1::TbrlRemolqueComplCartaPorte>();
    EsperaError([&] { cp1.Mercancias().AutotransporteFederal().Remolques().SetRemolque(0, std::move(remolque)); },
                "Error en TbrlRemolquesComplCartaPorte: Index fuera de rango.");
}

// Bill of lading: whole numbers in the model, the text as the document has it in the
// string, a malformed one an error; writing leaves out the means of transport not used.
TEST(ComplementosCasos, BillOfLadingNumbersAndParts) {
    // The percent sign holds the place of the goods count, the one value that changes between the
    // cases; the rest of the element stays the same.
    const std::string cp = "<cartaporte20:CartaPorte xmlns:cartaporte20=\"http://www.sat.gob.mx/CartaPorte20\" "
                           "Version=\"2.0\" TranspInternac=\"No\"><cartaporte20:Mercancias PesoBrutoTotal=\"1\" "
                           "UnidadPeso=\"KGM\" NumTotalMercancias=\"%\"/></cartaporte20:CartaPorte>";
    // Works on a copy, so the template can be filled again. The template must keep its percent
    // sign: without it find() gives npos and replace() throws std::out_of_range.
    auto con = [&](const std::string& n) {
        std::string t = cp;
        t.replace(t.find('%'), 1, n);
        return t;
    };
    TbrlComplSatCartaPorteMapper m;
    EXPECT_EQ(m.XmlToComplSat(con("007"))->Mercancias().NumTotalMercancias(), 7);
    // The node keeps the text of the document, so the string shows 007 although the model read
    // from the same element holds 7.
    m.SetNodeFromXml(con("007"));
    EXPECT_EQ(Aporta(m), "|2.0|No|1|KGM|007");
    // Loading a malformed number is accepted; the error comes only when the string is built and
    // the number is checked.
    m.SetNodeFromXml(con("x"));
    EXPECT_THROW(Aporta(m), xml::EVariantTypeCastError);
    // Reading into the model checks at once, and an empty text counts as malformed here.
    // NumParcialidad in the WholeNumbers test behaves differently: there an empty text is read as
    // empty.
    EXPECT_THROW(m.XmlToComplSat(con("")), xml::EVariantTypeCastError);

    auto modelo = m.XmlToComplSat(con("2"));
    modelo->Mercancias().TransporteAereo().SetPermSCT("TPAF01");  // no guide number: left out
    // The permit is enough to get the road transport written, while the air transport above has
    // the same permit and is dropped for want of its guide number.
    modelo->Mercancias().Autotransporte().SetPermSCT("TPAF01");
    modelo->Mercancias().Autotransporte().IdentificacionVehicular().SetAnioModeloVM(2020);
    // Replaces the node left over from the malformed text above, so the output below comes from
    // the model alone.
    m.SetNodeFromComplSat(*modelo);
    std::string t = m.Nodo()->XML();
    // Once a part is written, its required attributes appear even when empty, as NumPermisoSCT and
    // PlacaVM do; the year is turned from the number 2020 into text.
    EXPECT_NE(t.find("<cartaporte20:Autotransporte PermSCT=\"TPAF01\" NumPermisoSCT=\"\">"
                     "<cartaporte20:IdentificacionVehicular ConfigVehicular=\"\" PlacaVM=\"\" AnioModeloVM=\"2020\"/>"),
              std::string::npos)
        << t;
    // The bare names are searched for, so an empty opening or closing tag would be caught as well.
    // Remolques must be missing even though its parent Autotransporte is written.
    for (const char* ausente : {"TransporteAereo", "TransporteMaritimo", "TransporteFerroviario", "Ubicaciones",
                                "FiguraTransporte", "Remolques"})
        EXPECT_EQ(t.find(ausente), std::string::npos) << ausente << " " << t;

    TbrlComplSatCartaPorteMapperV1 m1;
    // The 1.0 mapper already refuses this bare root while loading it; the fuller root below is
    // accepted.
    EXPECT_THROW(m1.SetNodeFromXml("<cartaporte:CartaPorte xmlns:cartaporte=\"http://www.sat.gob.mx/CartaPorte\" "
                                   "Version=\"1.0\"/>"),
                 xml::EVariantTypeCastError);
    // Loading normalises the root: Version 0.9 becomes the mapper's 1.0, the blank
    // EntradaSalidaMerc is dropped, and so is the attribute Otro that the complement does not
    // know.
    m1.SetNodeFromXml("<cartaporte:CartaPorte xmlns:cartaporte=\"http://www.sat.gob.mx/CartaPorte\" Version=\"0.9\" "
                      "TranspInternac=\"No\" EntradaSalidaMerc=\" \" TotalDistRec=\"5\" Otro=\"x\"/>");
    EXPECT_EQ(m1.Nodo()->XML(), "<cartaporte:CartaPorte xmlns:cartaporte=\"http://www.sat.gob.mx/CartaPorte\" "
                                "Version=\"1.0\" TranspInternac=\"No\" TotalDistRec=\"5\"/>");
}

// Goes through the pointer without a check, so the mapper must have been given its node first.
std::string Texto(const xml::NodePtr& n) { return n->XML(); }

// Reading and the original string of whole numbers: the model holds the plain decimal
// text, the string what the document holds; a malformed one present is an error.
TEST(ComplementosCasos, WholeNumbers) {
    // The start tag is left open on purpose: each case adds its own attributes and closes it, with
    // or without children.
    const std::string ine = "<ine:INE xmlns:ine=\"http://www.sat.gob.mx/ine\" Version=\"1.1\" TipoProceso=\"Ordinario\" ";
    TbrlComplSatIneMapperV11 m;
    auto modelo = m.XmlToComplSat(ine + "IdContabilidad=\"007\"><ine:Entidad ClaveEntidad=\"AGU\"><ine:Contabilidad IdContabilidad=\"0042\"/></ine:Entidad></ine:INE>");
    // Leading zeros are lost on the way into the model, at the root (007 to 7) and in the nested
    // accounts (0042 to 42).
    EXPECT_EQ(modelo->IdContabilidad(), "7");
    EXPECT_EQ(modelo->Entidades().GetEntidad(0).Contabilidad().GetClaveContabilidad(0).IdContabilidad(), "42");
    m.SetNodeFromXml(ine + "IdContabilidad=\"007\"/>");
    EXPECT_EQ(Aporta(m), "|1.1|Ordinario|007");
    // The same bad text is treated in two ways: the model quietly reads it as empty, while
    // building the string from the node throws. A caller that needs to notice the error can't rely
    // on the model.
    EXPECT_EQ(m.XmlToComplSat(ine + "IdContabilidad=\"abc\"/>")->IdContabilidad(), "");
    m.SetNodeFromXml(ine + "IdContabilidad=\"abc\"/>");
    EXPECT_THROW(Aporta(m), xml::EVariantTypeCastError);
    // In the nested element the number is required, so leaving it out is an error already when
    // reading; at the root it may be missing.
    EXPECT_THROW(m.XmlToComplSat(ine + "><ine:Entidad ClaveEntidad=\"AGU\"><ine:Contabilidad/></ine:Entidad></ine:INE>"),
                 xml::EVariantTypeCastError);

    TbrlComplSatPagosMapperV2 p;
    const std::string pagos =
        "<pago20:Pagos xmlns:pago20=\"http://www.sat.gob.mx/Pagos20\" Version=\"2.0\"><pago20:Pago>"
        "<pago20:DoctoRelacionado IdDocumento=\"a\" NumParcialidad=\"%\"/></pago20:Pago></pago20:Pagos>";
    // Malformed and empty instalment numbers both read as empty, and 01 loses its zero.
    struct Caso {
        const char* Texto;
        const char* Modelo;
    } casos[] = {{"01", "1"}, {"x", ""}, {"", ""}};
    for (const Caso& c : casos) {
        std::string t = pagos;
        t.replace(t.find('%'), 1, c.Texto);
        auto mp = p.XmlToComplSat(t);
        EXPECT_EQ(mp->GetPago(0).DoctosRelacionados().GetDoctoRelacionado(0).NumParcialidad(), c.Modelo) << c.Texto;
    }
}

// Writing: the mapper's own version, empty optional attributes and elements left out.
TEST(ComplementosCasos, WritingLeavesOutWhatIsEmpty) {
    // One model is written by both payment mappers below. It says 1.0, yet the 2.0 mapper must
    // write 2.0, so the version of the model has no influence on the output.
    TbrlComplSatPagos pagos;
    pagos.SetVersion("1.0");
    TbrlPagoComplSatPagos& pago = pagos.Add();
    pago.SetMonto("1.00");
    TbrlDoctoRelacionadoComplSatPagos& d = pago.DoctosRelacionados().Add();
    d.SetIdDocumento("u");
    d.ImpuestosDR().TrasladosDR().Add().SetBase("1");
    pago.ImpuestosP().Retenciones().Add().SetImporte("2");
    TbrlComplSatPagosMapperV2 v2;
    v2.SetNodeFromComplSat(pagos);
    const std::string t = Texto(v2.Nodo());
    EXPECT_NE(t.find("<pago20:Pagos xmlns:pago20=\"http://www.sat.gob.mx/Pagos20\" Version=\"2.0\">"), std::string::npos);
    // The totals were never filled, but the element is required in 2.0 and is written with an
    // empty amount.
    EXPECT_NE(t.find("<pago20:Totales MontoTotalPagos=\"\"/>"), std::string::npos) << t;
    // The instalment number was never set either: version 2.0 writes it as 0, whereas 1.0 below
    // leaves the attribute out.
    EXPECT_NE(t.find("NumParcialidad=\"0\""), std::string::npos) << t;
    EXPECT_EQ(t.find("Serie="), std::string::npos) << t;
    EXPECT_NE(t.find("<pago20:ImpuestosDR><pago20:TrasladosDR><pago20:TrasladoDR BaseDR=\"1\""), std::string::npos) << t;
    // Just the transferred taxes have an entry, so no empty container for the withheld ones may
    // appear beside them.
    EXPECT_EQ(t.find("RetencionesDR"), std::string::npos) << t;
    EXPECT_NE(t.find("<pago20:ImpuestosP><pago20:RetencionesP><pago20:RetencionP ImpuestoP=\"\" ImporteP=\"2\"/>"),
              std::string::npos)
        << t;
    // 1.0: no empty instalment number, no related-document taxes, the payment's taxes kept.
    TbrlComplSatPagosMapperV1 v1;
    // The same model again, under the 1.0 names: ImpuestoP and ImporteP become Impuesto and
    // Importe, and the taxes set on the related document are not written.
    v1.SetNodeFromComplSat(pagos);
    // The whole text is compared, so the order of the attributes is fixed here too, along with the
    // required ones that stay empty.
    EXPECT_EQ(Texto(v1.Nodo()),
              "<pago10:Pagos xmlns:pago10=\"http://www.sat.gob.mx/Pagos\" Version=\"1.0\"><pago10:Pago FechaPago=\"\" "
              "FormaDePagoP=\"\" MonedaP=\"\" Monto=\"1.00\"><pago10:DoctoRelacionado IdDocumento=\"u\" MonedaDR=\"\" "
              "MetodoDePagoDR=\"\"/><pago10:Impuestos><pago10:Retenciones><pago10:Retencion Impuesto=\"\" "
              "Importe=\"2\"/></pago10:Retenciones></pago10:Impuestos></pago10:Pago></pago10:Pagos>");

    TbrlComplSatPagosExtranjeros ext;
    // A version no mapper has, to show that the written one comes from the mapper.
    ext.SetVersion("9.9");
    ext.SetEsBenefEfectDelCobro("NO");
    ext.NoBeneficiario().SetPaisDeResidParaEfecFisc("US");
    TbrlComplSatPagosExtranjerosMapperV1 me;
    me.SetNodeFromComplSat(ext);
    EXPECT_EQ(Texto(me.Nodo()),
              "<pagosaextranjeros:Pagosaextranjeros xmlns:pagosaextranjeros=\"http://www.sat.gob.mx/esquemas/"
              "retencionpago/1/pagosaextranjeros\" Version=\"1.0\" EsBenefEfectDelCobro=\"NO\"><pagosaextranjeros:"
              "NoBeneficiario PaisDeResidParaEfecFisc=\"US\" ConceptoPago=\"\" DescripcionConcepto=\"\"/>"
              "</pagosaextranjeros:Pagosaextranjeros>");

    TbrlComplSatDividendos div;
    div.DividOUtil().SetCveTipDivOUtil("01");
    TbrlComplSatDividendosMapperV1 md;
    md.SetNodeFromComplSat(div);
    // Each empty required value still adds its bar, so three of them give three bars after 01.
    // Dropping them would shift the values that follow.
    EXPECT_EQ(Aporta(md), "|1.0|01|||");  // the three required ones empty
    EXPECT_EQ(Texto(md.Nodo()).find("Remanente"), std::string::npos);

    TbrlComplSatIne ine;
    ine.SetTipoProceso("Ordinario");
    // A model takes any text for this number; on writing, one that is not a number becomes 0,
    // unlike reading, where abc turns into an empty text.
    ine.SetIdContabilidad("abc");
    TbrlComplSatIneMapperV11 mi;
    mi.SetNodeFromComplSat(ine);
    EXPECT_EQ(Texto(mi.Nodo()),
              "<ine:INE xmlns:ine=\"http://www.sat.gob.mx/ine\" Version=\"1.1\" TipoProceso=\"Ordinario\" "
              "IdContabilidad=\"0\"/>");
}

// Nodes from a complement's text: the root normalised, its namespace declarations kept,
// so that the element re-parses on its own.
TEST(ComplementosCasos, NodesFromText) {
    // Starts with a blank because it is put straight after the namespace declaration inside a
    // start tag.
    const std::string xsi = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"a b\"";
    TbrlComplSatIneMapperV11 ine;
    ine.SetNodeFromXml("<ine:INE xmlns:ine=\"http://www.sat.gob.mx/ine\"" + xsi +
                       " Version=\"1.0\" TipoProceso=\"Ordinario\" TipoComite=\"  \"><ine:Entidad ClaveEntidad=\"AGU\"/></ine:INE>");
    // The text is parsed once more before it is compared, which fails if a prefix lost its
    // declaration. The xsi declaration stays while its schemaLocation goes, the version becomes
    // 1.1 and the blank TipoComite is dropped.
    EXPECT_EQ(xml::LoadXMLData(Texto(ine.Nodo()))->DocumentElement()->XML(),
              "<ine:INE xmlns:ine=\"http://www.sat.gob.mx/ine\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Version=\"1.1\" "
              "TipoProceso=\"Ordinario\">"
              "<ine:Entidad ClaveEntidad=\"AGU\"/></ine:INE>");

    TbrlComplSatComercioExtMapperV11 cce;
    cce.SetNodeFromXml("<cce11:ComercioExterior xmlns:cce11=\"http://www.sat.gob.mx/ComercioExterior11\"" + xsi +
                       " Version=\"1.0\" TipoOperacion=\"2\" CertificadoOrigen=\"1\" NumCertificadoOrigen=\"N-1\" "
                       "Subdivision=\" \" TotalUSD=\"1.00\"/>");
    // The same rules on another mapper: the blank Subdivision disappears, and the attributes that
    // have values keep their text and order.
    EXPECT_EQ(Texto(cce.Nodo()),
              "<cce11:ComercioExterior xmlns:cce11=\"http://www.sat.gob.mx/ComercioExterior11\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Version=\"1.1\" "
              "TipoOperacion=\"2\" CertificadoOrigen=\"1\" NumCertificadoOrigen=\"N-1\" TotalUSD=\"1.00\"/>");

    TbrlComplSatServParcialesConstMapperV1 sp;
    const std::string raiz = "<servicioparcial:parcialesconstruccion xmlns:servicioparcial=\"http://www.sat.gob.mx/"
                             "servicioparcialconstruccion\"" + xsi + " Version=\"0.9\"";
    // NumPerLicoAut is present but empty and is kept that way, unlike the blank optional
    // attributes of the mappers above.
    sp.SetNodeFromXml(raiz + " NumPerLicoAut=\"\"><servicioparcial:Inmueble Calle=\"c\"/></servicioparcial:parcialesconstruccion>");
    EXPECT_EQ(Texto(sp.Nodo()),
              "<servicioparcial:parcialesconstruccion xmlns:servicioparcial=\"http://www.sat.gob.mx/"
              "servicioparcialconstruccion\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Version=\"1.0\" NumPerLicoAut=\"\">"
              "<servicioparcial:Inmueble Calle=\"c\"/>"
              "</servicioparcial:parcialesconstruccion>");
    // Present but empty passes, whereas a root without NumPerLicoAut and without its child element
    // is refused.
    EXPECT_THROW(sp.SetNodeFromXml(raiz + "/>"), xml::EVariantTypeCastError);

    TbrlComplSatNotariosMapperV1 no;
    // Three outcomes to keep apart: text that is no XML gives a parse error, well-formed XML with
    // the wrong root name gives a cast error, and after both the mapper still has no node.
    EXPECT_THROW(no.SetNodeFromXml("<notariospublicos:NotariosPublicos"), xml::EDOMParseError);
    EXPECT_THROW(no.XmlToComplSat("<otro:NotariosPublicos xmlns:otro=\"u\"/>"), xml::EIntfCastError);
    EXPECT_EQ(no.Nodo(), nullptr);
}

// Elements under another prefix or deeper than their place are not found.
TEST(ComplementosCasos, OnlyExactNamesInTheirPlace) {
    TbrlComplSatPagosMapperV2 p;
    // The prefix p is bound to the same namespace as pago20, yet its payment is not found: names
    // are matched as written, prefix included. The second payment sits inside the totals, where no
    // payment belongs, so the count stays 0.
    auto m = p.XmlToComplSat(
        "<pago20:Pagos xmlns:pago20=\"http://www.sat.gob.mx/Pagos20\" xmlns:p=\"http://www.sat.gob.mx/Pagos20\" "
        "Version=\"2.0\"><p:Pago Monto=\"1\"/><pago20:Totales><pago20:Pago Monto=\"2\"/></pago20:Totales></pago20:Pagos>");
    EXPECT_EQ(m->Count(), 0);
    TbrlComplSatNotariosMapperV1 n;
    auto no = n.XmlToComplSat(
        "<notariospublicos:NotariosPublicos xmlns:notariospublicos=\"http://www.sat.gob.mx/notariospublicos\" "
        "Version=\"1.0\"><notariospublicos:DatosOperacion NumInstrumentoNotarial=\"007\" FechaInstNotarial=\"f\" "
        "MontoOperacion=\"1\" Subtotal=\"1\" IVA=\"0\"/><notariospublicos:DatosNotario CURP=\"c\" NumNotaria=\"12\" "
        "EntidadFederativa=\"09\"/></notariospublicos:NotariosPublicos>");
    EXPECT_EQ(no->DatosOperacion().NumInstrumentoNotarial(), "7");
    // The elements for sellers and properties are missing from this text; the model answers with
    // empty lists and not with an error.
    EXPECT_EQ(no->DatosEnajenante().DatosEnajsAdqs().Count(), 0);
    EXPECT_EQ(no->DescInmuebles().Count(), 0);
}

}  // namespace
}  // namespace brl
