// The version mappers: read, write, read again; what each version writes; the texts
// of the root's start tag.
#include <gtest/gtest.h>

#include "cfdi/documents/CompSatMapperFactoryBrl.h"
#include "cfdi/documents/ComplSatNominaMapperV12Brl.h"
#include "cfdi_test_util.h"
#include "common/XmlDataBrl.h"
#include "platform/xml/XmlDom.h"

namespace brl {
namespace {

using namespace cfditest;

// The mapper is a temporary that the caller never sees, so the tests work on the returned model
// alone. A test that also needs the mapper, for SetCadenaOriginal say, creates its own.
std::unique_ptr<TbrlCompSat> LeeTexto(const std::string& version, const std::string& texto) {
    return TbrlCompSatMapperFactory::CreateInstance(version)->XmlToCompSat(texto);
}

// Takes the text from the node's owner document, not from the node itself, so comparisons cover
// the whole document as it would be saved.
std::string Escribe(const std::string& version, const TbrlCompSat& m) {
    auto mapper = TbrlCompSatMapperFactory::CreateInstance(version);
    return mapper->CompSatToNode(m)->OwnerDocument()->XML();
}

// Compares models through the text that Describe gives, and then compares the written texts. The
// first written text is not compared with the source file, whose layout may differ; it only has to
// be a stable form that reads and writes back unchanged.
TEST(CompSatMappers, ReadWriteReadGivesTheSameModel) {
    struct Caso {
        std::filesystem::path archivo;
        const char* version;
    } casos[] = {
        {Datos("cfdi40-completo.xml"), "4.0"},  {Datos("cfdi33-completo.xml"), "3.3"},
        {Datos("cfdi32-completo.xml"), "3.2"},  {Datos("cfdi30-completo.xml"), "3.0"},
        {Datos("cfd22-completo.xml"), "2.2"},   {Datos("cfd20-completo.xml"), "2.0"},
        {Muestra("cfdi40-valid.xml"), "4.0"},   {Muestra("samples33/cfdv33-nomina12.xml"), "3.3"},
        {Muestra("samples33/cfdv-33-addenda.xml"), "3.3"},
        // Complements copied out keep the namespaces they need, declared on the root or not.
        {Muestra("created-pago-with-ns-at-root-33.xml"), "3.3"}, {Muestra("samples40/cfdv40-pagos20.xml"), "4.0"},
        {Muestra("samples40/cfdv40-cce11.xml"), "4.0"},          {Muestra("samples40/cfdv40-cartaporte20.xml"), "4.0"},
        {Muestra("samples33/cfdv33-base.xml"), "3.3"},           {Muestra("samples40/cfdv40-notariospublicos.xml"), "4.0"},
    };
    // The ASSERT inside the loop returns from the whole test, so a sample without an original
    // string also stops the samples listed after it. The EXPECT lines let the loop go on.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.archivo.string());
        auto primero = LeeTexto(c.version, Lee(c.archivo));
        // A document with a complement that has no mapper gives an empty original string. This
        // check keeps such a sample from passing here unnoticed.
        ASSERT_FALSE(primero->CadenaOriginal().empty());
        std::string escrito = Escribe(c.version, *primero);
        // Reads with the same version that wrote the text, since a mapper takes documents of its
        // own version.
        auto segundo = LeeTexto(c.version, escrito);
        EXPECT_EQ(Describe(*segundo), Describe(*primero));
        // What is written again is the same text.
        EXPECT_EQ(Escribe(c.version, *segundo), escrito);
    }
}

TEST(CompSatMappers, FortyWritesItsOwnVersionStampFirstAndOneAddendaChild) {
    auto m = LeeTexto("4.0", Lee(Datos("cfdi40-completo.xml")));
    // The model now claims 3.3 while the 4.0 mapper writes it. The Version attribute checked below
    // must come from the mapper, not from the model.
    m->SetVersion("3.3");
    xml::NodePtr raiz = TbrlCompSatMapperFactory::CreateInstance("4.0")->CompSatToNode(*m);
    EXPECT_EQ(raiz->NodeName(), "cfdi:Comprobante");
    EXPECT_EQ(raiz->NamespaceURI(), "http://www.sat.gob.mx/cfd/4");
    EXPECT_EQ(raiz->GetAttribute("Version").value_or(""), "4.0");
    TbrlXmlData x;
    // The search is by qualified name, prefix included. The ASSERT that follows is needed because
    // the next lines dereference the result.
    xml::NodePtr complemento = x.FindChildNode(raiz, "cfdi:Complemento");
    ASSERT_NE(complemento, nullptr);
    EXPECT_EQ(complemento->ChildNodes().Count(), 2);
    // The stamp comes before the other complement whatever order the model was filled in, so
    // position 0 is fixed and the payroll node follows at 1.
    EXPECT_EQ(complemento->ChildNodes().Get(0)->NodeName(), "tfd:TimbreFiscalDigital");
    EXPECT_EQ(complemento->ChildNodes().Get(1)->NodeName(), "nomina12:Nomina");
    xml::NodePtr addenda = x.FindChildNode(raiz, "cfdi:Addenda");
    ASSERT_NE(addenda, nullptr);
    EXPECT_EQ(addenda->ChildNodes().Count(), 1);
    // Compares the child's whole markup, so a lost attribute, nested element or text would show,
    // as would a namespace declaration added while copying.
    EXPECT_EQ(addenda->ChildNodes().Get(0)->XML(), "<Primera numero=\"1\"><Interior>texto</Interior></Primera>");
    // Elements in the schema's order.
    std::string orden;
    // Adds a space after each name, which is why the expected text ends in one. CfdiRelacionados
    // appears twice because 4.0 writes one element for each relations node, where 3.3 writes just
    // the first.
    for (xml::NodePtr n = raiz->ChildNodes().First(); n; n = n->NextSibling()) orden += n->LocalName() + " ";
    EXPECT_EQ(orden, "InformacionGlobal CfdiRelacionados CfdiRelacionados Emisor Receptor Conceptos Impuestos "
                     "Complemento Addenda ");
}

TEST(CompSatMappers, FortyWithoutOptionalPartsWritesNoEmptyElements) {
    TbrlCompSat m;
    // The model holds a list of regimes, but a 4.0 issuer has a single RegimenFiscal attribute.
    // With {"601", "612"} the first is written and the second is dropped without an error, as the
    // two searches below show.
    m.Emisor().RegimenFiscal() = {"601", "612"};
    m.Conceptos().Add().SetClaveProdServ("01010101");
    std::string texto = Escribe("4.0", m);
    // The searches run over the whole text, so the name must be absent at any depth, not just
    // under the root.
    EXPECT_EQ(texto.find("InformacionGlobal"), std::string::npos);
    EXPECT_EQ(texto.find("ACuentaTerceros"), std::string::npos);
    EXPECT_EQ(texto.find("cfdi:Addenda"), std::string::npos);
    EXPECT_NE(texto.find("RegimenFiscal=\"601\""), std::string::npos);
    EXPECT_EQ(texto.find("612"), std::string::npos);
    // A concept without taxes has no Impuestos of its own; the document's is always there.
    auto leido = LeeTexto("4.0", texto);
    // Reading back a concept that has no Impuestos element still gives a usable, empty taxes part,
    // so callers need no null check before counting.
    EXPECT_EQ(leido->Conceptos().GetConcepto(0).Impuestos().Traslados().Count(), 0);
    EXPECT_NE(texto.find("<cfdi:Impuestos"), std::string::npos);
    TbrlCompSat vacio;
    // The list element depends on its content: a model with no concepts gets no Conceptos element,
    // rather than an empty one.
    EXPECT_EQ(Escribe("4.0", vacio).find("Conceptos"), std::string::npos);
}

TEST(CompSatMappers, ThirtyThreeRelationsAndPropertyAccount) {
    // Starts from a minimal document, so that the relations and the second account added later are
    // the sole source of what is searched for.
    auto m = LeeTexto("3.3", Lee(Muestra("samples33/cfdv33-min.xml")));
    EXPECT_EQ(m->CfdiRelacionados().Count(), 0);
    // A concept without CuentaPredial still has one, empty account.
    ASSERT_EQ(m->Conceptos().GetConcepto(0).CuentasPredial().Count(), 1);
    EXPECT_EQ(m->Conceptos().GetConcepto(0).CuentasPredial().GetCuentaPredialCompSat(0).Numero(), "");
    // Kept as the reference value: the additions below must leave the string exactly as it is.
    std::string antes = m->CadenaOriginal();

    // Two relations nodes: one element (the first), and no relation values in the string.
    for (const char* tipo : {"01", "04"}) {
        // Add returns a reference to the new entry inside the model, so setting values through it
        // changes the model directly.
        TbrlCfdiRelacionadosCompSat& r = m->CfdiRelacionados().Add();
        r.SetTipoRelacion(tipo);
        r.Add().SetUUID(std::string("UUID-") + tipo);
    }
    // Becomes the second entry, behind the empty one made by the reader. Just the first account is
    // written, so SEGUNDA reaches neither the original string nor the element.
    m->Conceptos().GetConcepto(0).CuentasPredial().Add().SetNumero("SEGUNDA");
    auto mapper = TbrlCompSatMapperFactory::CreateInstance("3.3");
    // Recomputes the string from the changed model. Without this call the comparison would look at
    // the string stored when the document was read and would prove nothing.
    mapper->SetCadenaOriginal(*m);
    EXPECT_EQ(m->CadenaOriginal(), antes);
    std::string texto = mapper->CompSatToNode(*m)->OwnerDocument()->XML();
    EXPECT_NE(texto.find("TipoRelacion=\"01\""), std::string::npos);
    EXPECT_EQ(texto.find("TipoRelacion=\"04\""), std::string::npos);
    EXPECT_EQ(texto.find("SEGUNDA"), std::string::npos);

    // An element with an empty TipoRelacion gives no relations node.
    std::string t = Lee(Datos("cfdi33-completo.xml"));
    // The 17 characters are TipoRelacion (12), the equals sign, two quotes and the two digits. If
    // the sample lost this text, find would give npos and replace would throw, so the test cannot
    // pass by accident.
    t.replace(t.find("TipoRelacion=\"01\""), 17, "TipoRelacion=\"\"");
    EXPECT_EQ(LeeTexto("3.3", t)->CfdiRelacionados().Count(), 0);
}

TEST(CompSatMappers, ThirtyTwoRegimesAndAddresses) {
    auto m = LeeTexto("3.2", Lee(Datos("cfdi32-completo.xml")));
    // The 3.2 reader keeps the regimes in document order, as a list of texts.
    EXPECT_EQ(m->Emisor().RegimenFiscal(), (std::vector<std::string>{"Régimen General de Ley", "Otro régimen"}));
    EXPECT_EQ(m->Emisor().ExpedidoEn().Localidad(), "Zapopan");
    EXPECT_EQ(m->Receptor().Domicilio().Calle(), "Sin calle");
    EXPECT_EQ(m->Complemento().TimbreFiscalDigital().NoCertificadoSat(), "00001000000202529199");
    // The 3.0 mapper neither reads nor writes regimes.
    auto m3 = LeeTexto("3.0", Lee(Datos("cfdi30-completo.xml")));
    // Puts a regime in the model by hand, so its absence from the output is due to the 3.0 mapper
    // and not to an empty list.
    m3->Emisor().RegimenFiscal().push_back("no se escribe");
    EXPECT_EQ(Escribe("3.0", *m3).find("RegimenFiscal"), std::string::npos);
    // tipoDeComprobante is the root's last attribute.
    xml::NodePtr raiz = TbrlCompSatMapperFactory::CreateInstance("3.2")->CompSatToNode(*m);
    xml::TXMLNodeList attrs = raiz->AttributeNodes();
    // Attributes are looked up by position from the end, so this fixes the order of writing. An
    // attribute added after tipoDeComprobante, or between it and MontoFolioFiscalOrig, would break
    // one of these two checks.
    EXPECT_EQ(attrs.Get(attrs.Count() - 1)->NodeName(), "tipoDeComprobante");
    EXPECT_EQ(attrs.Get(attrs.Count() - 2)->NodeName(), "MontoFolioFiscalOrig");
}

TEST(CompSatMappers, CfdTwoApprovalYearAndStamp) {
    auto m = LeeTexto("2.2", Lee(Datos("cfd22-completo.xml")));
    // The year stays as text with its leading zero. Turning it into a number and back would give
    // 2010, and the original string would then differ from the one that was sealed.
    EXPECT_EQ(m->AnoAprobacion(), "02010");
    EXPECT_NE(m->CadenaOriginal().find("|12345|02010|"), std::string::npos);
    // Written as the model holds it, so the written document keeps the sealed string.
    EXPECT_NE(Escribe("2.2", *m).find("anoAprobacion=\"02010\""), std::string::npos);
    // A copy of the Addenda's first child, with its subtree.
    ASSERT_NE(m->NodoAddenda(), nullptr);
    EXPECT_EQ(m->NodoAddenda()->LocalName(), "Primera");
    // Having no parent shows that the node is detached from the document it was read from, so it
    // can be placed in another tree without being removed from the first.
    EXPECT_EQ(m->NodoAddenda()->ParentNode(), nullptr);
    // A stamp is not written by the CFD mappers.
    m->Complemento().SetNodoTimbreFiscalDigital(
        xml::LoadXMLData("<tfd:TimbreFiscalDigital xmlns:tfd=\"t\" version=\"1.0\"/>")->DocumentElement());
    // The model does hold a stamp node at this point, so its absence from the output is the 2.2
    // mapper's doing.
    EXPECT_EQ(Escribe("2.2", *m).find("TimbreFiscalDigital"), std::string::npos);
    // An approval year that is not a whole number: no document.
    m->SetAnoAprobacion("");
    // The empty year fails while writing, before any text is returned. The model accepts the
    // value; the conversion to a whole number happens in the mapper.
    EXPECT_THROW(Escribe("2.2", *m), xml::EVariantTypeCastError);
    std::string t = Lee(Datos("cfd20-completo.xml"));
    // The 20 characters are anoAprobacion (13), the equals sign, two quotes and four digits. This
    // time the bad year fails already while reading.
    t.replace(t.find("anoAprobacion=\"2009\""), 20, "anoAprobacion=\"20x9\"");
    EXPECT_THROW(LeeTexto("2.0", t), xml::EVariantTypeCastError);
    // 2.0 carries no exchange rate or currency.
    auto m2 = LeeTexto("2.0", Lee(Datos("cfd20-completo.xml")));
    // The model accepts a currency whatever the version. Setting it here shows that the 2.0 mapper
    // leaves the value out.
    m2->SetMoneda("USD");
    EXPECT_EQ(Escribe("2.0", *m2).find("USD"), std::string::npos);
}

TEST(CompSatMappers, ComplementAndStampOnlyUnderTheirExactNames) {
    std::string t = Lee(Muestra("cfdi40-valid.xml"));
    auto m = LeeTexto("4.0", t);
    // Control case: under the usual prefix the stamp is found, so the null below comes from the
    // changed prefix alone.
    EXPECT_EQ(m->Complemento().TimbreFiscalDigital().Uuid(), "6F35D3B5-3651-5370-BC2C-14CDBE384CD7");
    // Renames the prefix in a copy of the text and keeps the namespace address. For XML the
    // element is still the same one, but the reader matches the qualified name.
    std::string otro = t;
    size_t p;
    while ((p = otro.find("tfd:")) != std::string::npos) otro.replace(p, 4, "t:");
    // The loop above cannot reach the declaration, where an equals sign and not a colon follows
    // tfd. Left as it was, the prefix t would be undeclared. The 10 characters are the length of
    // xmlns:tfd=.
    otro.replace(otro.find("xmlns:tfd="), 10, "xmlns:t=");
    auto sinTimbre = LeeTexto("4.0", otro);
    EXPECT_EQ(sinTimbre->Complemento().NodoTimbreFiscalDigital(), nullptr);
    // Listed as a complement without mapper: no original string.
    EXPECT_EQ(sinTimbre->Complemento().NoSoportados(), std::vector<std::string>{"t:TimbreFiscalDigital"});
    // The string is given whole or not at all, so one unknown complement empties it even though
    // the rest of the document was read.
    EXPECT_EQ(sinTimbre->CadenaOriginal(), "");
}

TEST(CompSatMappers, UnsupportedComplementGivesNoPartialString) {
    auto m = LeeTexto("4.0", Lee(Muestra("samples40/cfdv40-aerolineas.xml")));
    EXPECT_EQ(m->CadenaOriginal(), "");
    std::string nombre;
    // The result says whether there is such a complement, and the name comes back through the
    // argument.
    EXPECT_TRUE(m->GetComplementoNoSoportado(nombre));
    EXPECT_EQ(nombre, "aerolineas:AerolineasV1.0");
}

TEST(CompSatMappers, MalformedOrForeignTextRaises) {
    EXPECT_THROW(LeeTexto("4.0", "<cfdi:Comprobante"), xml::EDOMParseError);
    // Well-formed text of another version is refused with an exception, so a caller never receives
    // a half-filled model from the wrong mapper.
    EXPECT_THROW(LeeTexto("4.0", Lee(Muestra("samples33/cfdv33-min.xml"))), xml::EXmlError);
    EXPECT_THROW(LeeTexto("4.0", "<!DOCTYPE x [<!ENTITY e \"x\">]><cfdi:Comprobante/>"), xml::EDOMParseError);
}

TEST(CompSatMappers, StartTagTexts) {
    // Holds, for one version, the two exact texts expected, leading spaces included. Both 2.x
    // versions also declare the default namespace, on a first line that ends in a lone carriage
    // return. Versions 3.0, 3.2 and 3.3 share the namespace and differ in the schema file.
    struct Caso {
        const char* version;
        const char* espacios;
        // The expected text ends without its closing quote, so whoever builds the start tag can
        // append more locations and must then close the attribute.
        const char* esquema;
    } casos[] = {
        {"4.0", "   xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
         "   xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/4 http://www.sat.gob.mx/sitio_internet/cfd/4/cfdv40.xsd"},
        {"3.3", "   xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
         "   xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/3 http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv33.xsd"},
        {"3.2", "   xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
         "   xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/3 http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv32.xsd"},
        {"3.0", "   xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
         "   xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/3 http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv3.xsd"},
        {"2.2", "   xmlns=\"http://www.sat.gob.mx/cfd/2\"\r   xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
         "   xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/2 http://www.sat.gob.mx/sitio_internet/cfd/2/cfdv22.xsd"},
        {"2.0", "   xmlns=\"http://www.sat.gob.mx/cfd/2\"\r   xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
         "   xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/2 http://www.sat.gob.mx/sitio_internet/cfd/2/cfdv2.xsd"},
    };
    for (const Caso& c : casos) {
        auto mapper = TbrlCompSatMapperFactory::CreateInstance(c.version);
        EXPECT_EQ(mapper->GetNameSpaces(), c.espacios) << c.version;
        EXPECT_EQ(mapper->GetSchemaLocations(), c.esquema) << c.version;
    }
}

TEST(CompSatMappers, ComplementsWrittenWithTheirMappersNodes) {
    TbrlCompSat m;
    auto nomina = std::make_unique<TbrlComplSatNominaMapperV12>();
    TbrlComplSatNomina modelo;
    modelo.SetTipoNomina("O");
    nomina->SetNodeFromComplSat(modelo);
    // The complement takes ownership of the mapper, so nomina is null after the move and must not
    // be used again. That is why the concept below gets a mapper of its own, filled from the same
    // model.
    m.Complemento().AddMapper(std::move(nomina));
    auto concepto = std::make_unique<TbrlComplSatNominaMapperV12>();
    concepto->SetNodeFromComplSat(modelo);
    m.Conceptos().Add().ComplementoConcepto().AddMapper(std::move(concepto));
    // The root declares each complement namespace once, as the document writer does.
    std::vector<std::string> ns, sl;
    m.GetNamespaces(ns, sl);
    // Two mappers, one in the document and one in a concept, report the same namespace. One entry
    // must remain, because a repeated xmlns attribute on the root would make the text malformed.
    ASSERT_EQ(ns.size(), 1u);
    std::string texto = Escribe("3.3", m);
    // The 17 characters are the length of the opened root name, so the declaration goes in as its
    // first attribute. The mappers' nodes carry no declaration themselves, and without this the
    // text could not be parsed.
    texto.insert(texto.find("<cfdi:Comprobante") + 17, " " + ns[0]);
    auto leido = LeeTexto("3.3", texto);
    ASSERT_EQ(leido->Complemento().Nodos().size(), 1u);
    ASSERT_EQ(leido->Conceptos().GetConcepto(0).ComplementoConcepto().Nodos().size(), 1u);
    // The payroll's version and type stand next to each other in the string, although the values
    // between them and after them in the model are empty.
    EXPECT_NE(leido->CadenaOriginal().find("|1.2|O|"), std::string::npos);
}

}  // namespace
}  // namespace brl
