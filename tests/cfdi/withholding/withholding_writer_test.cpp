// The withholding document component: loading, its line writer and the display text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfdi/fillers/CfdiConstRetBrl.h"
#include "support/test_env.h"
#include "withholding_util.h"

namespace brl {
namespace {

using namespace cfditest;
using namespace rettest;

std::vector<std::string> Lineas(const std::string& texto) {
    std::vector<std::string> r;
    size_t i = 0;
    // Only CR LF ends a line. The root element holds single CRs, which stay inside its line.
    for (size_t j; (j = texto.find("\r\n", i)) != std::string::npos; i = j + 2) r.push_back(texto.substr(i, j - i));
    // After the last line end i stands at the size of the text; a rest without CR LF would leave
    // it short.
    EXPECT_EQ(i, texto.size()) << "the last line ends with CR LF";
    return r;
}

TEST(DocumentoRetenciones, LoadingKeepsTheMapperPerVersionAndTheModelOnFailure) {
    TbrlCfdiConstRet doc;
    // A new document has no version yet, so a text without one gives this error. Further down the
    // same text, loaded after a good one, gives the factory's error instead.
    EsperaError([&] { doc.LoadFromString("<retenciones:Retenciones xmlns:retenciones=\"urn:x\"/>"); },
                "Error en TbrlCfdConstRet, no se ha asignado VersionEsquema.");
    EXPECT_EQ(doc.ConstRetSat(), nullptr);
    doc.LoadFromString(Lee(DatosRet("nacional10.xml")));
    EXPECT_EQ(doc.VersionEsquema(), "1.0");
    // One document can load both versions in turn; the mapper has to change with the version of
    // the text.
    doc.LoadFromString(Lee(DatosRet("nacional20.xml")));
    EXPECT_EQ(doc.VersionEsquema(), "2.0");
    // The address is kept after the last good load. Comparing it later shows that the failed loads
    // left the very same model in place, not an equal copy.
    TbrlConstRetSat* antes = doc.ConstRetSat();
    ASSERT_NE(antes, nullptr);
    EXPECT_EQ(antes->FolioInt(), "15");
    // A text without version, one that is not XML, one that is not a whole-number period:
    // version, mapper and model stay.
    EsperaError([&] { doc.LoadFromString("<retenciones:Retenciones xmlns:retenciones=\"urn:x\"/>"); },
                "Error en TbrlConstRetSatMapperFactory, versión de esquema desconocida: ");
    EXPECT_THROW(doc.LoadFromString("no es xml"), std::exception);
    // This text has a valid version 1.0 and fails only while its values are mapped. The document
    // must therefore not take over the new version before the whole mapping has succeeded.
    EXPECT_THROW(doc.LoadFromString(Cambia(Lee(DatosRet("nacional10.xml")), "MesIni=\"01\"", "MesIni=\"x\"")),
                 std::exception);
    EXPECT_EQ(doc.VersionEsquema(), "2.0");
    EXPECT_EQ(doc.ConstRetSat(), antes);
    EXPECT_EQ(doc.ConstRetSat()->FolioInt(), "15");
    // FillFromDoc with false needs an earlier call with true on the same document; this new one
    // had none. The message contains a single CR.
    EsperaError([&] { TbrlCfdiConstRet().FillFromDoc(1, false); },
                "Error en TbrlCfdConstRet, llamar primero a FillFromDoc(DoctoId, True) para crear\ry prellenar el "
                "comprobante.");
}

TEST(DocumentoRetenciones, WriterLayout) {
    TbrlCfdiConstRet doc;
    doc.LoadFromString(Lee(DatosRet("nacional20.xml")));
    std::vector<std::string> l = Lineas(doc.GetXMLAsString());
    // The fixed indexes below reach 13, so a shorter text has to stop the test here.
    ASSERT_GE(l.size(), 16u);
    EXPECT_EQ(l[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // The whole root tag counts as one line: its parts are separated by a CR and three blanks. The
    // apostrophe of the description is written as an entity.
    EXPECT_EQ(l[1],
              "<retenciones:Retenciones\r   xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r"
              "   xsi:schemaLocation=\"http://www.sat.gob.mx/esquemas/retencionpago/2 "
              "http://www.sat.gob.mx/esquemas/retencionpago/2/retencionpagov2.xsd\"\r"
              "   xmlns:retenciones=\"http://www.sat.gob.mx/esquemas/retencionpago/2\" Version=\"2.0\" FolioInt=\"15\" "
              "NoCertificado=\"30001000000500003416\" FechaExp=\"2022-03-04T05:06:07\" CveRetenc=\"01\" "
              "DescRetenc=\"Honorarios de O&apos;Brien\" LugarExpRetenc=\"86000\">");
    // No related CFDI (empty), no foreign receiver (empty), the stamp in Complemento.
    EXPECT_EQ(l[2], "  <retenciones:Emisor RfcE=\"EKU9003173C9\" NomDenRazSocE=\"ESCUELA KEMPER URGATE\" "
                    "RegimenFiscalE=\"601\"/>");
    EXPECT_EQ(l[3], "  <retenciones:Receptor NacionalidadR=\"Nacional\">");
    EXPECT_EQ(l[4], "    <retenciones:Nacional RfcR=\"URE180429TM6\" NomDenRazSocR=\"UNIVERSIDAD ROBOTICA ESPAÑOLA\" "
                    "DomicilioFiscalR=\"86991\"/>");
    EXPECT_EQ(l[5], "  </retenciones:Receptor>");
    EXPECT_EQ(l[6], "  <retenciones:Periodo MesIni=\"02\" MesFin=\"02\" Ejercicio=\"2022\"/>");
    EXPECT_EQ(l[12], "  <retenciones:Complemento>");
    // rfind from position 0 can match only at the start, so this tests the beginning of the line
    // and leaves the stamp's values open.
    EXPECT_EQ(l[13].rfind("    <tfd:TimbreFiscalDigital xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" "
                          "Version=\"1.1\" UUID=",
                          0),
              0u)
        << l[13];
    EXPECT_EQ(l.back(), "</retenciones:Retenciones>");

    // Written and read again: the same original string, which the stylesheet gives too.
    test::TempDir dir("retxml");
    std::string escrito = doc.GetXMLAsString();
    std::filesystem::path p = Escribe(dir.path(), "escrita.xml", escrito);
    // The string in the model comes from the source file and the stylesheet's from the written
    // one, so a value lost or changed by the writer shows up here.
    EXPECT_EQ(CadenaXslt("2.0", p), doc.ConstRetSat()->CadenaOriginal());
    TbrlCfdiConstRet otro;
    otro.LoadFromString(escrito);
    EXPECT_EQ(otro.ConstRetSat()->CadenaOriginal(), doc.ConstRetSat()->CadenaOriginal());

    // Indentation of 4, an ampersand and a quote; a 1.0 certificate without stamp and
    // complements has no Complemento line, and keeps its addenda's first element.
    TbrlCfdiConstRet v1;
    v1.SetEspaciosIndent(4);
    v1.LoadFromString(Lee(DatosRet("nacional10.xml")));
    // The stamp is taken out after loading. Without it and with no other complement the word
    // Complemento may not occur anywhere in the text.
    v1.ConstRetSat()->Complemento().SetNodoTimbreFiscalDigital(nullptr);
    v1.ConstRetSat()->Emisor().SetNomDenRazSocE("A \"B\" & C");
    std::string t1 = v1.GetXMLAsString();
    EXPECT_NE(t1.find("\r\n    <retenciones:Emisor RFCEmisor=\"EKU9003173C9\" NomDenRazSocE=\"A &quot;B&quot; &amp; C\" "
                      "CURPE=\"VADA800927HSRSRL05\"/>\r\n"),
              std::string::npos)
        << t1;
    // The indentation counts per level: 4 blanks for the issuer, 8 for the element inside the
    // receiver.
    EXPECT_NE(t1.find("\r\n        <retenciones:Nacional RFCRecep="), std::string::npos);
    // Version 1.0 has its own attribute names, such as Ejerc for Ejercicio, and the month keeps
    // its leading zero.
    EXPECT_NE(t1.find("<retenciones:Periodo MesIni=\"01\" MesFin=\"02\" Ejerc=\"2021\"/>"), std::string::npos);
    EXPECT_EQ(t1.find("Complemento"), std::string::npos);
    EXPECT_EQ(t1.find("Extranjero"), std::string::npos);
    EXPECT_NE(t1.find("\r\n    <retenciones:Addenda>\r\n        <interna:Datos xmlns:interna=\"urn:ejemplo:interna\" "
                      "Clave=\"1\"/>\r\n    </retenciones:Addenda>\r\n"),
              std::string::npos)
        << t1;
    EXPECT_EQ(t1.find("Clave=\"2\""), std::string::npos);
}

TEST(DocumentoRetenciones, SealedSampleWrittenAgainValidatesAndVerifies) {
    test::TempDir dir("retsello");
    for (const char* archivo : {"retenciones20.xml", "retenciones10.xml"}) {
        SCOPED_TRACE(archivo);
        TbrlCfdiConstRet doc;
        doc.LoadFromString(Lee(cfditest::Muestra(archivo)));
        // The written text is laid out anew and need not equal the sample. Schema, original string
        // and seal are what must still hold.
        std::filesystem::path p = Escribe(dir.path(), archivo, doc.GetXMLAsString());
        // With --nonet xmllint may not fetch schemas from the network, so the local schema has to
        // be complete.
        Resultado v = Ejecuta({"xmllint", "--noout", "--nonet", "--schema",
                               EsquemaCompleto(doc.VersionEsquema()).string(), p.string()});
        EXPECT_EQ(v.Codigo, 0) << v.Errores;
        EXPECT_EQ(CadenaXslt(doc.VersionEsquema(), p), doc.ConstRetSat()->CadenaOriginal());
    }
    // Uses the file the loop above wrote. The seal still verifies since it covers the original
    // string, not the layout of the XML.
    Resultado r = Ejecuta({CfdiProbe(), "--verify", (dir / "retenciones20.xml").string()});
    EXPECT_EQ(r.Salida, "valid\n") << r.Errores;

    // Two complements of one namespace: one declaration, on the root, and one location.
    TbrlCfdiConstRet doc;
    doc.LoadFromString(Lee(cfditest::Muestra("retenciones20.xml")));
    TbrlComplementoConstRetSat& h = doc.ConstRetSat()->Complemento();
    // A deep copy of the complement's node is added, so the holder has two of the same namespace
    // and the first stays where it was.
    h.AddNodo(h.Nodos().front().second->Nodo()->CloneNode(true));
    ASSERT_EQ(h.Nodos().size(), 2u);
    std::string texto = doc.GetXMLAsString();
    size_t primera = texto.find("xmlns:dividendos=");
    EXPECT_LT(primera, texto.find("xsi:schemaLocation"));
    EXPECT_EQ(texto.find("xmlns:dividendos=", primera + 1), std::string::npos);
    // The first and the last occurrence are at the same place, so the location is written once.
    EXPECT_EQ(texto.find("/dividendos/dividendos.xsd"), texto.rfind("/dividendos/dividendos.xsd"));
    // The declaration starts at the very CR that ends the xmlns:xsi one, which puts it directly
    // after it.
    EXPECT_EQ(Lineas(texto)[1].find(
                  "\r   xmlns:dividendos=\"http://www.sat.gob.mx/esquemas/retencionpago/1/dividendos\"\r"),
              Lineas(texto)[1].find("\r", Lineas(texto)[1].find("xmlns:xsi")));
}

TEST(DocumentoRetenciones, DisplayTextDecodesOnePass) {
    // Text that was decoded is not decoded again: &amp;lt; gives &lt; and not a bracket. An entity
    // without its semicolon, an unknown one and a lone ampersand stay as they are.
    struct Caso {
        const char* Entrada;
        const char* Salida;
    } casos[] = {
        {"&lt;a b=&quot;1&quot;&gt;", "<a b=\"1\">"},
        {"&amp;lt;", "&lt;"},
        {"O&apos;Brien &amp; hijos", "O'Brien & hijos"},
        {"&amp &nbsp; &", "&amp &nbsp; &"},
    };
    for (const Caso& c : casos) EXPECT_EQ(TbrlCfdiConstRet::XmlTextParaMostrar(c.Entrada), c.Salida) << c.Entrada;
}

}  // namespace
}  // namespace brl
