// Withholding certificates read from XML: the bindings, the model, the mappers of both
// versions against the authority's stylesheets, seals, the factory and cfdi-probe.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cfdi/bindings/retencionpagoV1.h"
#include "cfdi/bindings/retencionpagoV2.h"
#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/documents/ConstRetSatMapperFactoryBrl.h"
#include "cfdi/documents/ConstRetSatMapperV1Brl.h"
#include "cfdi/documents/ConstRetSatMapperV2Brl.h"
#include "cfdi/fillers/CfdiConstRetBrl.h"
#include "platform/crypto/CryptoBase.h"
#include "support/test_env.h"
#include "withholding_util.h"

namespace brl {
namespace {

using namespace cfditest;
using namespace rettest;

// A certificate read by the mapper of its version.
std::unique_ptr<TbrlConstRetSat> LeeConstancia(const std::filesystem::path& archivo) {
    // The document object is used only to read the schema version out of the text. The factory
    // picks the mapper from that version, so a text of an unknown version throws before any
    // mapping starts.
    std::string texto = cfditest::Lee(archivo);
    TbrlCfdiConstRet doc;
    return TbrlConstRetSatMapperFactory::CreateInstance(doc.GetVersionEsquemaFromXml(texto))->XmlToConstRetSat(texto);
}

// One sample file with the version its XML must report.
struct Muestra {
    const char* Archivo;
    bool Publica;  // tests/data/cfdi, else this folder's data
    const char* Version;
};

// Each version appears once from either folder, so both mappers run over a public sample and over
// one of this folder.
const Muestra kMuestras[] = {
    {"retenciones10.xml", true, "1.0"},
    {"retenciones20.xml", true, "2.0"},
    {"nacional10.xml", false, "1.0"},
    {"nacional20.xml", false, "2.0"},
};

// The call needs its cfditest qualifier: inside this namespace the plain name Muestra finds the
// struct above, not the function that gives a sample's path.
std::filesystem::path Ruta(const Muestra& m) { return m.Publica ? cfditest::Muestra(m.Archivo) : DatosRet(m.Archivo); }

// Three independent results must agree for every sample: the string the mapper stores in the
// model, the one xsltproc makes from the stylesheet, and the one the probe prints.
TEST(Retenciones, OriginalStringEqualsTheStylesheetOfEachSample) {
    for (const Muestra& m : kMuestras) {
        SCOPED_TRACE(m.Archivo);
        std::unique_ptr<TbrlConstRetSat> c = LeeConstancia(Ruta(m));
        std::string nombre;
        // Checked before the strings are compared, so that a complement without a mapper is
        // reported by its name and not just as a difference in a long text.
        EXPECT_FALSE(c->GetComplementoNoSoportado(nombre)) << nombre;
        EXPECT_EQ(c->Version(), m.Version);
        EXPECT_EQ(c->CadenaOriginal(), CadenaXslt(m.Version, Ruta(m)));
        // With a file and no option the probe prints the original string. The comparison is exact,
        // so even a line break added at the end would fail.
        Resultado r = Ejecuta({CfdiProbe(), Ruta(m).string()});
        EXPECT_EQ(r.Codigo, 0) << r.Errores;
        EXPECT_EQ(r.Salida, c->CadenaOriginal());
    }
}

TEST(Retenciones, VersionOneKeepsPeriodTextsAndReadsEveryPart) {
    std::unique_ptr<TbrlConstRetSat> c = LeeConstancia(DatosRet("nacional10.xml"));
    // The 1.0 binding reads the month as the number 1 (see BindingsReadDefaultsAndOrder), but the
    // model must hold the written text with its leading zero, since that is the text to be written
    // out again.
    EXPECT_EQ(c->Periodo().MesIni(), "01");
    EXPECT_EQ(c->Periodo().MesFin(), "02");
    EXPECT_EQ(c->Emisor().CurpE(), "VADA800927HSRSRL05");
    EXPECT_EQ(c->Receptor().Nacional().NomDenRazSocR(), "PÚBLICO EN GENERAL & ASOCIADOS");
    // Asking for the foreign part of a national receiver is allowed and gives empty text, not an
    // error or a null.
    EXPECT_EQ(c->Receptor().Extranjero().NumRegIdTrib(), "");
    ASSERT_EQ(c->Totales().ImpRetenidos().Count(), 2);
    // Indexes start at 0, so this is the second and last of the two taxes.
    EXPECT_EQ(c->Totales().ImpRetenidos().GetImpRetenido(1).Impuesto(), "01");
    // The first 27 characters are the two opening bars, the version, the 20 digits of the
    // certificate number and the bars after each: 6 + 20 + 1.
    EXPECT_EQ(c->CadenaOriginal().substr(0, 27), "||1.0|30001000000500003416|");
    // The addenda's first element only; the stamp of version 1.0 without provider or legend.
    ASSERT_TRUE(c->NodoAddenda());
    EXPECT_EQ(c->NodoAddenda()->GetAttribute("Clave").value_or(""), "1");
    const TbrlTimbreFiscalDigitalCompSat& t = c->Complemento().TimbreFiscalDigital();
    EXPECT_EQ(t.Uuid(), "6F9D4A2C-1B3E-4C5D-8E7F-0A1B2C3D4E5F");
    EXPECT_EQ(t.SelloSat(), "c2F0");
    EXPECT_EQ(t.RfcProvCertif(), "");
    // A period that is not a whole number is the platform's conversion error.
    std::string texto = Cambia(cfditest::Lee(DatosRet("nacional10.xml")), "MesIni=\"01\"", "MesIni=\"x\"");
    // The mapper is called directly, without the document or the factory, so the exception can
    // only come from the mapping itself.
    TbrlConstRetSatMapperV1 mapper;
    EXPECT_THROW(mapper.XmlToConstRetSat(texto), std::exception);
}

TEST(Retenciones, StampAndQrText) {
    std::unique_ptr<TbrlConstRetSat> c = LeeConstancia(DatosRet("nacional20.xml"));
    const TbrlTimbreFiscalDigitalCompSat& t = c->Complemento().TimbreFiscalDigital();
    EXPECT_EQ(t.RfcProvCertif(), "SPR190613I52");
    // The stamp has an original string of its own, apart from the certificate's: version, UUID,
    // date, provider, seal and the number of the authority's certificate. No place is kept for a
    // legend, which this stamp lacks.
    EXPECT_EQ(t.GetCadenaOriginal(), "||1.1|A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D|2022-03-04T05:10:00|SPR190613I52|"
                                     "c2VsbG8=|30001000000500003456||");
    Resultado r = Ejecuta({CfdiProbe(), "--tfd", DatosRet("nacional20.xml").string()});
    EXPECT_EQ(r.Codigo, 0) << r.Errores;
    EXPECT_EQ(r.Salida, t.GetCadenaOriginal());
    // The total is written with ten digits, a point and six decimals, filled with zeros on both
    // sides: 1033.33 becomes 0000001033.330000.
    EXPECT_EQ(c->GetCadenaQRCode(),
              "?re=EKU9003173C9&rr=URE180429TM6&tt=0000001033.330000&id=A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D");
    // Decimals beyond the sixth are cut, not rounded: 1.1234567 ends in .123456, where rounding
    // would give .123457. Of too many whole digits the last ten stay, so 12345678901.5 loses its
    // leading 1. An empty total counts as zero.
    struct Caso {
        const char* Total;
        const char* Importe;
    } casos[] = {{"1.1234567", "0000000001.123456"}, {"12345678901.5", "2345678901.500000"},
                 {"7", "0000000007.000000"},       {"", "0000000000.000000"}};
    for (const Caso& k : casos) {
        // The same certificate serves all cases, because the QR text is built from the current
        // total on each call.
        c->Totales().SetMontoTotRet(k.Total);
        // Searching from the tt name up to the id name fixes the whole width of the amount; a
        // longer or shorter number would not match.
        EXPECT_NE(c->GetCadenaQRCode().find(std::string("&tt=") + k.Importe + "&id="), std::string::npos) << k.Total;
    }
    // A foreign receiver: no national RFC.
    std::unique_ptr<TbrlConstRetSat> e = LeeConstancia(cfditest::Muestra("retenciones20.xml"));
    EXPECT_NE(e->GetCadenaQRCode().find("&rr=&tt="), std::string::npos);
}

TEST(Retenciones, SealsOfBothVersions) {
    // One certificate object seals for both versions. The digest is a setting of that object, so
    // it has to be set again before each GeneraSello; without the second call the 1.0 seal would
    // still be made with SHA-256.
    TbrlCertificado cert;
    std::string msg;
    ASSERT_TRUE(cert.ImportCert(Csd("EKU9003173C9.cer").string()));
    ASSERT_TRUE(cert.ImportPrivateKey(Csd("EKU9003173C9.key").string(), "12345678a", msg)) << msg;
    // 2.0: the public test key gives the sealed sample's own seal, with SHA-256.
    std::unique_ptr<TbrlConstRetSat> c = LeeConstancia(cfditest::Muestra("retenciones20.xml"));
    cert.SetMetodoDigestion(MetodoDigestionConstRet("2.0"));
    // The seals can be compared as text because this signature has no random part: the same key,
    // digest and string give the same bytes.
    EXPECT_EQ(cert.GeneraSello(c->CadenaOriginal()), c->Sello());
    // Zero is the result for a seal that matches.
    EXPECT_EQ(VerificaSelloConstRetSat(*c), 0);

    // 1.0: SHA-1, checked by openssl over the stylesheet's original string.
    test::TempDir dir("ret10");
    std::unique_ptr<TbrlConstRetSat> v1 = LeeConstancia(DatosRet("nacional10.xml"));
    EXPECT_EQ(MetodoDigestionConstRet("1.0"), "SHA1");
    cert.SetMetodoDigestion(MetodoDigestionConstRet("1.0"));
    // The seal is made over the mapper's string, while the file given to openssl holds the
    // stylesheet's. The check passes only when both are the same byte for byte.
    std::string sello = cert.GeneraSello(v1->CadenaOriginal());
    Escribe(dir.path(), "cadena.txt", CadenaXslt("1.0", DatosRet("nacional10.xml")));
    // openssl expects the raw signature, so the Base64 text of the seal is decoded first and
    // written as binary.
    crypto::Bytes firma = crypto::Base64Decode(sello);
    Escribe(dir.path(), "firma.bin", std::string(firma.begin(), firma.end()));
    // The -noout option leaves the certificate itself out, so the output is just the public key in
    // PEM and can be saved as it is.
    Resultado pub = Ejecuta({"openssl", "x509", "-in", Csd("EKU9003173C9.cer.pem").string(), "-pubkey", "-noout"});
    Escribe(dir.path(), "pub.pem", pub.Salida);
    Resultado ok = Ejecuta({"openssl", "dgst", "-sha1", "-verify", (dir / "pub.pem").string(), "-signature",
                            (dir / "firma.bin").string(), (dir / "cadena.txt").string()});
    // With -verify openssl ends with 0 only when the signature matches, so the exit code is
    // enough.
    EXPECT_EQ(ok.Codigo, 0) << ok.Salida << ok.Errores;
}

TEST(Retenciones, ProbeVerifiesAndRefuses) {
    test::TempDir dir("retprobe");
    std::string texto = cfditest::Lee(cfditest::Muestra("retenciones20.xml"));
    // The exit code says whether the probe could do its work, not what it found. An altered total,
    // 55578644 for 55578643, still ends with 0 and prints invalid. Code 2 is for input it refuses:
    // an unknown version, a stamp asked of the sample, which has none, or a complement without a
    // mapper.
    struct Caso {
        std::string Nombre, Texto, Modo;
        int Codigo;
        std::string Salida;
    } casos[] = {
        {"sana.xml", texto, "--verify", 0, "valid\n"},
        {"cambiada.xml", Cambia(texto, "MontoTotOperacion=\"55578643\"", "MontoTotOperacion=\"55578644\""),
         "--verify", 0, "invalid\n"},
        {"version.xml", Cambia(texto, "Version=\"2.0\"", "Version=\"3.0\""), "", 2, ""},
        {"sintimbre.xml", texto, "--tfd", 2, ""},
        {"nosoportado.xml",
         Cambia(texto, "<retenciones:Complemento>",
                "<retenciones:Complemento><implocal:ImpuestosLocales xmlns:implocal=\"http://www.sat.gob.mx/"
                "implocal\" version=\"1.0\"/>"),
         "", 2, ""},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.Nombre);
        std::filesystem::path p = Escribe(dir.path(), k.Nombre, k.Texto);
        std::vector<std::string> args = {CfdiProbe()};
        // An empty mode must add no argument at all; an empty string in the list would reach the
        // probe as an argument of its own.
        if (!k.Modo.empty()) args.push_back(k.Modo);
        args.push_back(p.string());
        Resultado r = Ejecuta(args);
        EXPECT_EQ(r.Codigo, k.Codigo) << r.Errores;
        if (k.Codigo == 0) {
            EXPECT_EQ(r.Salida, k.Salida);
        } else {
            // On a refusal only the presence of an error text is checked, not its wording.
            EXPECT_FALSE(r.Errores.empty());
        }
    }
}

TEST(Retenciones, ModelHolderAndLists) {
    TbrlConstRetSat c;
    EXPECT_EQ(c.Complemento().Soportados(),
              (std::vector<std::string>{"dividendos:Dividendos", "pagosaextranjeros:Pagosaextranjeros"}));
    TbrlImpRetenidosConstRetSat& l = c.Totales().ImpRetenidos();
    // With one item in the list the only valid index is 0, so reading 1, equal to the count, and
    // writing -1 must both fail, with the same text.
    l.Add().SetImpuesto("001");
    EsperaError([&] { l.GetImpRetenido(1); }, "Error en TbrlImpRetenidosConstRetSa: Index fuera de rango.");
    EsperaError([&] { l.SetImpRetenido(-1, std::make_unique<TbrlImpRetConstRetSat>()); },
                "Error en TbrlImpRetenidosConstRetSa: Index fuera de rango.");
    // Complements: an unknown name, and a known one of a version without a mapper.
    TbrlXmlData x;
    // An unknown complement is reported by its name alone, although it carries a version. The next
    // one has a supported name but version 2.0, so its version is joined to the name to tell what
    // is lacking.
    c.Complemento().AddNodo(x.StrToXmlNode("<implocal:ImpuestosLocales xmlns:implocal=\"urn:i\" version=\"1.0\"/>"));
    c.Complemento().AddNodo(x.StrToXmlNode("<dividendos:Dividendos xmlns:dividendos=\"urn:d\" Version=\"2.0\"/>"));
    EXPECT_EQ(c.Complemento().NoSoportados(),
              (std::vector<std::string>{"implocal:ImpuestosLocales", "dividendos:DividendosV2.0"}));
    std::string nombre;
    // Of the two complements without a mapper the first one added is given.
    EXPECT_TRUE(c.GetComplementoNoSoportado(nombre));
    EXPECT_EQ(nombre, "implocal:ImpuestosLocales");
    // The smallest mapper that compiles, with a name that is not in the supported list; it exists
    // to be refused by AddMapper.
    struct Otro : TbrlComplSatMapper {
        Otro() { SetNombreComplemento("nomina12:Nomina"); }
        void AportaACadenaOriginal(TbrlCadenaOriginalBuilder&) override {}
    };
    auto otro = std::make_unique<Otro>();
    // std::move only allows the pointer to be taken, it does not empty it. AddMapper has to check
    // the name before it takes ownership, so that after the error the caller still holds the
    // mapper.
    EsperaError([&] { c.Complemento().AddMapper(std::move(otro)); },
                "Error en TbrlComplementoConstRetSat: Complemento inexistente.");
    EXPECT_TRUE(otro);  // still the caller's
}

TEST(Retenciones, OriginalStringOfHandBuiltModels) {
    TbrlConstRetSatMapperV2 v2;
    TbrlConstRetSatMapperV1 v1;
    TbrlConstRetSat vacio;
    v2.SetCadenaOriginal(vacio);
    // Without any value just three bars remain, where a filled string opens with two and closes
    // with two.
    EXPECT_EQ(vacio.CadenaOriginal(), "|||");
    // Short, distinct values make the place of each one visible in the result. The CURP is set
    // although 2.0 leaves it out, so that the expected string proves the omission.
    TbrlConstRetSat m;
    m.SetVersion("2.0");
    m.SetFechaExp("F");
    m.SetCveRetenc("C");
    m.Emisor().SetRfcEmisor("E");
    m.Emisor().SetCurpE("CURP");
    m.Emisor().SetRegimenFiscalE("601");
    m.Receptor().Nacional().SetDomicilioFiscalR("86000");
    m.Totales().SetUtilidadBimestral("U");
    // Each tax gives its code and then its amount, in the order of the list: 001|1|002|1.
    for (const char* i : {"001", "002"}) {
        TbrlImpRetConstRetSat& t = m.Totales().ImpRetenidos().Add();
        t.SetImpuesto(i);
        t.SetMontoRet("1");
    }
    // The mapper writes the string into the model it is given. Values that were never set leave no
    // empty place between bars.
    v2.SetCadenaOriginal(m);
    EXPECT_EQ(m.CadenaOriginal(), "||2.0|F|C|E|601|86000|U|001|1|002|1||");
    // A 1.0 certificate carries the issuer's CURP and none of the 2.0 values.
    m.SetVersion("1.0");
    // The second mapper runs on the same model and replaces the earlier string; nothing of the 2.0
    // result may remain.
    v1.SetCadenaOriginal(m);
    EXPECT_EQ(m.CadenaOriginal(), "||1.0|F|C|E|CURP|001|1|002|1||");
}

TEST(Retenciones, FactoryVersions) {
    EXPECT_EQ(TbrlConstRetSatMapperFactory::CreateInstance("1.0")->VersionEsquema(), "1.0");
    EXPECT_EQ(TbrlConstRetSatMapperFactory::CreateInstance("2.0")->VersionEsquema(), "2.0");
    // Both objects live until the statement ends, so different addresses prove that each call
    // makes a new mapper.
    EXPECT_NE(TbrlConstRetSatMapperFactory::CreateInstance("2.0"), TbrlConstRetSatMapperFactory::CreateInstance("2.0"));
    // The version must match letter by letter. Neither surrounding blanks nor an equal number such
    // as 2 or 2.00 is accepted.
    for (const char* v : {"2.00", "2", " 2.0", "2.0 ", "", "1.1"}) {
        // For an unknown version GetClass answers null, while CreateInstance throws with the
        // version, blanks included, at the end of its text.
        EXPECT_EQ(TbrlConstRetSatMapperFactory::GetClass(v), nullptr) << v;
        EsperaError([&] { TbrlConstRetSatMapperFactory::CreateInstance(v); },
                    std::string("Error en TbrlConstRetSatMapperFactory, versión de esquema desconocida: ") + v);
    }
}

TEST(Retenciones, BindingsReadDefaultsAndOrder) {
    std::string texto = cfditest::Lee(DatosRet("nacional10.xml"));
    auto r1 = retencionpagoV1::LoadRetenciones(texto);
    auto ext = r1->Get_Receptor()->Get_Extranjero();
    EXPECT_EQ(ext->Get_NumRegIdTrib(), "");
    // Checked after Get_Extranjero: once it has been asked for, the element stands in the tree
    // even without values.
    EXPECT_EQ(r1->Get_Receptor()->ChildNodes().FindNode("retenciones:Extranjero") != nullptr, true);
    // In 1.0 the month is a number; the 2.0 binding at the end of this test gives it as text.
    EXPECT_EQ(r1->Get_Periodo()->Get_MesIni(), 1);
    EXPECT_EQ(r1->Get_Totales()->Count(), 2);
    EXPECT_EQ(r1->Get_Totales()->Get_ImpRetenidos(1)->Get_Impuesto(), "01");
    EXPECT_THROW(r1->Get_Totales()->Get_ImpRetenidos(2), std::exception);

    auto r2 = retencionpagoV2::NewRetenciones();
    r2->Set_Version("2.0");
    r2->Set_FolioInt("1");
    r2->Set_LugarExpRetenc("86000");
    // Children are created by the first call of their getter. The issuer is asked for twice, and
    // the checks below expect a single element that stays ahead of the receiver.
    r2->Get_Emisor();
    r2->Get_Receptor();
    r2->Get_Emisor();
    auto t = r2->Get_Totales();
    t->Add();
    t->Add();
    // Inserting at 0 moves the two items added before to 1 and 2.
    t->Insert(0)->Set_BaseRet("primero");
    EXPECT_EQ(t->Count(), 3);
    EXPECT_EQ(t->Get_ImpRetenidos(0)->Get_BaseRet(), "primero");
    std::string xml = r2->XML();
    EXPECT_NE(xml.find("<retenciones:Retenciones xmlns:retenciones=\"http://www.sat.gob.mx/esquemas/retencionpago/2\" "
                       "Version=\"2.0\" FolioInt=\"1\" LugarExpRetenc=\"86000\">"),
              std::string::npos)
        << xml;
    EXPECT_LT(xml.find("retenciones:Emisor"), xml.find("retenciones:Receptor"));
    // The second search starts one character after the first match. It finds nothing because the
    // empty issuer is written as one self-closing tag; a closing tag would repeat the name.
    EXPECT_EQ(xml.find("retenciones:Emisor", xml.find("retenciones:Emisor") + 1), std::string::npos);
    // A 2.0 text without a period reads empty texts.
    auto sin = retencionpagoV2::LoadRetenciones(
        "<retenciones:Retenciones xmlns:retenciones=\"http://www.sat.gob.mx/esquemas/retencionpago/2\"/>");
    EXPECT_EQ(sin->Get_Periodo()->Get_MesIni(), "");
    EXPECT_EQ(sin->Get_Totales()->Count(), 0);
}

}  // namespace
}  // namespace brl
