// The original string: the builder's rules, and every covered sample against the tax
// authority's stylesheet run by xsltproc (byte for byte).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "cfdi/documents/CadenaOriginalBuilderBrl.h"
#include "cfdi_test_util.h"
#include "support/test_env.h"

namespace brl {
namespace {

using namespace cfditest;
namespace fs = std::filesystem;

// Runs the complete sequence: start, one call per value in the given order, then the closing. The
// tests that need a partial sequence use the builder directly.
std::string Construye(std::initializer_list<std::string> valores) {
    TbrlCadenaOriginalBuilder b;
    b.IniciaCadena();
    for (const std::string& v : valores) b.AgregaACadena(v);
    b.FinalizaCadena();
    return b.CadenaOriginal();
}

TEST(CadenaOriginalBuilder, DelimitersAndEmptyValues) {
    // The start writes one bar, each value writes a bar before itself and the closing writes two.
    // With no values that is "|" and "||". With A and B it is "|", "|A", "|B" and "||", hence
    // "||A|B||".
    EXPECT_EQ(Construye({}), "|||");
    // An empty value adds nothing, not even its bar, so a missing optional attribute leaves no
    // trace in the string.
    EXPECT_EQ(Construye({"A", "", "B"}), "||A|B||");
    // Blanks or control characters only are not empty: an empty field.
    EXPECT_EQ(Construye({"A", " ", "B"}), "||A||B||");
    EXPECT_EQ(Construye({"A", "\t", "B"}), "||A||B||");
}

// Values are added without starting the string, so the expected texts have the single bar of the
// value and no opening one. Runs of blanks, tabs and line ends become one space and the ends are
// trimmed.
TEST(CadenaOriginalBuilder, WhiteSpaceIsNormalised) {
    // The literals with \x01 are split in two because a hexadecimal escape takes every hexadecimal
    // digit after it: written together, "\x01b" would be one character and not a control character
    // and a b.
    struct Caso {
        std::string valor, esperado;
    } casos[] = {
        {"  uno\r\n\tdos  ", "|uno dos"},
        {"a  b   c", "|a b c"},
        {"a\x01" "b", "|a\x01" "b"},  // other control characters stay inside
        {"\x01" "ab\x02", "|ab"},     // and are trimmed at either end
        {"Tetris ⏻  pro", "|Tetris ⏻ pro"},
    };
    // A new builder per case, since values add up in the same string until it is started again.
    for (const Caso& c : casos) {
        TbrlCadenaOriginalBuilder b;
        b.AgregaACadena(c.valor);
        EXPECT_EQ(b.CadenaOriginal(), c.esperado) << c.valor;
    }
}

TEST(CadenaOriginalBuilder, StartsOverAndAppendsWithoutStart) {
    TbrlCadenaOriginalBuilder b;
    b.AgregaACadena("x");
    EXPECT_EQ(b.CadenaOriginal(), "|x");
    // Starting discards what was there: the "x" added before does not appear in the next result,
    // so one builder can serve several documents.
    b.IniciaCadena();
    b.AgregaACadena("y");
    b.FinalizaCadena();
    EXPECT_EQ(b.CadenaOriginal(), "||y||");
    b.IniciaCadena();
    // Started but not closed, the string is the opening bar alone.
    EXPECT_EQ(b.CadenaOriginal(), "|");
}

// What the stylesheet gives for a document (its warnings about version 2.0 go to
// standard error and are ignored).
std::string Oraculo(const fs::path& hoja, const fs::path& documento) {
    Resultado r = Ejecuta({"xsltproc", hoja.string(), documento.string()});
    // An expectation and not an assertion, because gtest's fatal assertions need a function that
    // returns void. On failure the caller still compares, against whatever was printed.
    EXPECT_EQ(r.Codigo, 0) << r.Errores;
    return r.Salida;
}

// The version attribute of the root element, whatever white space stands before it.
std::string VersionDe(const fs::path& documento) {
    // Cuts out the root's opening tag, from its name to the first ">", so that a version attribute
    // of an inner element is not picked up. The document has to contain the word "Comprobante".
    std::string t = Lee(documento);
    size_t inicio = t.find("Comprobante");
    std::string raiz = t.substr(inicio, t.find('>', inicio) - inicio);
    // The attribute is written with a capital or a small v depending on the version. Both patterns
    // are 9 characters long, so p + 9 is where the value starts, and 3 characters take in "4.0" or
    // "3.2". White space is required before the match so that an attribute whose name merely ends
    // in "Version" is passed over.
    for (const char* a : {"Version=\"", "version=\""})
        for (size_t p = raiz.find(a); p != std::string::npos; p = raiz.find(a, p + 1))
            if (p > 0 && std::isspace(static_cast<unsigned char>(raiz[p - 1]))) return raiz.substr(p + 9, 3);
    return "";
}

// The original-string stylesheet of a sample: a withholding certificate's of its
// version, else the CFDI version's.
fs::path HojaDe(const fs::path& documento) {
    // Withholding certificates are told apart by their root element. They have no "Comprobante"
    // root for VersionDe to read, so they are handled before it is called.
    std::string t = Lee(documento);
    if (t.find("<retenciones:Retenciones") == std::string::npos) return HojaCadena(VersionDe(documento));
    // The closing quote is part of the search: it matches the namespace that ends in "/2" and not
    // a longer address that goes on after it, such as a schema location. Without a match, version
    // 1 is taken.
    std::string v = t.find("esquemas/retencionpago/2\"") != std::string::npos ? "2" : "1";
    return test::SatDir() / "www.sat.gob.mx" / "esquemas" / "retencionpago" / v / "retenciones.xslt";
}

// Every sample, with what is expected of it: its original string equals the
// stylesheet's, or the command refuses it (exit code 2) for the reason given.
const std::map<std::string, std::string>& Muestras() {
    // The map keeps its keys in order, which the comparison with the sorted directory listing
    // depends on. A filled-in reason is the name of the element that the command must mention when
    // it refuses the sample.
    static const std::map<std::string, std::string> m = {
        {"cfdi40-valid.xml", ""},
        {"created-with-discounts-33.xml", ""},
        {"created-with-discounts-40.xml", ""},
        {"created-cfdi40-pago20-valid.xml", ""},
        {"created-pago-with-ns-at-root-33.xml", ""},
        {"retenciones10.xml", ""},
        {"retenciones20.xml", ""},
        {"samples33/cfdv-33-addenda.xml", ""},
        {"samples33/cfdv33-cce11-min.xml", ""},
        {"samples33/cfdv33-min.xml", ""},
        {"samples33/cfdv33-multiples-tasas.xml", ""},
        {"samples33/cfdv33-nomina12.xml", ""},
        {"samples33/cfdv33-signed-tfd.xml", ""},
        {"samples33/cfdv33-base.xml", ""},
        {"samples33/cfdv33-iedu.xml", ""},
        {"samples33/cfdv33-cce11-codigos-ivalidos.xml", ""},
        {"samples33/cfdv33-cce11.xml", ""},
        {"samples33/cfdv33-detallista-min.xml", ""},
        {"samples33/cfdv33-detallista.xml", ""},
        {"samples33/cfdv33-pagos10-minok.xml", ""},
        {"samples33/cfdv33-pagos10.xml", ""},
        {"samples40/cfdv40-ejemplo-signed-tfd.xml", ""},
        {"samples40/cfdv40-ejemplo.xml", ""},
        {"samples40/cfdv40-min.xml", ""},
        {"samples40/cfdv40-nomina12.xml", ""},
        {"samples40/cfdv40-aerolineas.xml", "aerolineas:AerolineasV1.0"},
        {"samples40/cfdv40-cartaporte20-min.xml", ""},
        {"samples40/cfdv40-cartaporte20.xml", ""},
        {"samples40/cfdv40-cce11.xml", ""},
        {"samples40/cfdv40-certdestruccion.xml", "destruccion:certificadodedestruccion"},
        {"samples40/cfdv40-consumodecombustibles11.xml", "consumodecombustibles11:ConsumoDeCombustibles"},
        {"samples40/cfdv40-detallista-min.xml", ""},
        {"samples40/cfdv40-detallista.xml", ""},
        {"samples40/cfdv40-divisas.xml", "divisas:DivisasV1.0"},
        {"samples40/cfdv40-donat11.xml", ""},
        {"samples40/cfdv40-ecc12.xml", "ecc12:EstadoDeCuentaCombustible"},
        {"samples40/cfdv40-gceh.xml", "gceh:GastosHidrocarburos"},
        {"samples40/cfdv40-iedu.xml", ""},
        {"samples40/cfdv40-ieeh.xml", "ieeh:IngresosHidrocarburos"},
        {"samples40/cfdv40-implocal.xml", ""},
        {"samples40/cfdv40-ine11.xml", ""},
        {"samples40/cfdv40-leyendasfisc.xml", ""},
        {"samples40/cfdv40-notariospublicos.xml", ""},
        {"samples40/cfdv40-obrasarte.xml", "obrasarte:obrasarteantiguedades"},
        {"samples40/cfdv40-pagoenespecie.xml", "pagoenespecie:PagoEnEspecie"},
        {"samples40/cfdv40-pagos20-all.xml", ""},
        {"samples40/cfdv40-pagos20-min.xml", ""},
        {"samples40/cfdv40-pagos20.xml", ""},
        {"samples40/cfdv40-pfic.xml", "pfic:PFintegranteCoordinado"},
        {"samples40/cfdv40-registrofiscal.xml", "registrofiscal:CFDIRegistroFiscalV1.0"},
        {"samples40/cfdv40-renovacionysustitucionvehiculos.xml", "decreto:renovacionysustitucionvehiculos"},
        {"samples40/cfdv40-servicioparcial.xml", ""},
        {"samples40/cfdv40-tpe.xml", "tpe:TuristaPasajeroExtranjero"},
        {"samples40/cfdv40-valesdedespensa.xml", "valesdedespensa:ValesDeDespensaV1.0"},
        {"samples40/cfdv40-vehiculousado.xml", "vehiculousado:VehiculoUsado"},
        {"samples40/cfdv40-venta11.xml", "ventavehiculos:VentaVehiculosV1.1"},
    };
    return m;
}

TEST(CadenaOriginalMuestras, EveryCoveredSampleEqualsTheStylesheet) {
    // Every file of the sample folders has a row, so a new sample is not passed over.
    std::vector<std::string> archivos;
    // The empty name stands for the sample folder itself. The iterator does not go down into
    // subfolders, so these are listed by name, and the prefix makes "samples40/x.xml" match the
    // way the table writes its keys.
    for (const char* carpeta : {"", "samples33", "samples40"})
        for (const auto& e : fs::directory_iterator(Muestra(carpeta)))
            if (e.path().extension() == ".xml")
                archivos.push_back(std::string(carpeta) + (*carpeta ? "/" : "") + e.path().filename().string());
    // Directory order is not defined; sorting gives the same order as the keys of the map. The
    // comparison then fails both for a file without a row and for a row without a file.
    std::sort(archivos.begin(), archivos.end());
    std::vector<std::string> enTabla;
    for (const auto& [archivo, motivo] : Muestras()) enTabla.push_back(archivo);
    EXPECT_EQ(archivos, enTabla);

    int comparadas = 0;
    std::string omitidas;
    for (const auto& [archivo, motivo] : Muestras()) {
        SCOPED_TRACE(archivo);
        Resultado r = Ejecuta({CfdiProbe(), Muestra(archivo).string()});
        if (!motivo.empty()) {
            // A refusal has three marks: exit code 2, a message that names the element and no
            // output at all. A partial string would be worse than none, as it could be taken for
            // the complete one.
            EXPECT_EQ(r.Codigo, 2);
            EXPECT_NE(r.Errores.find(motivo), std::string::npos) << r.Errores;
            EXPECT_TRUE(r.Salida.empty());
            omitidas += "  " + archivo + ": " + motivo + "\n";
            continue;
        }
        ASSERT_EQ(r.Codigo, 0) << r.Errores;
        EXPECT_EQ(r.Salida, Oraculo(HojaDe(Muestra(archivo)), Muestra(archivo)));
        ++comparadas;
    }
    // The number of rows without a reason. It keeps a failing sample from being quietly moved to
    // the refused ones; when a new mapper allows a reason to be removed, this number has to go up
    // with it.
    EXPECT_EQ(comparadas, 40);
    std::cout << "Samples left out (their complements or document kind have no mapper yet):\n" << omitidas;
}

// Hand-made documents of every version with every element the mappers read: parts,
// customs entries, property accounts, several relations, both tax kinds, blanks to
// normalise, integer texts with leading zeros, and a payroll complement at document
// and at concept level (the latter before the concept's parts, as the stylesheet has it).
TEST(CadenaOriginalMuestras, EveryVersionEqualsTheStylesheet) {
    // One document per version, 4.0 down to 2.0. The stylesheet is chosen from the version written
    // in the document, not from the file name.
    for (const char* archivo : {"cfdi40-completo.xml", "cfdi33-completo.xml", "cfdi32-completo.xml",
                                "cfdi30-completo.xml", "cfd22-completo.xml", "cfd20-completo.xml"}) {
        SCOPED_TRACE(archivo);
        Resultado r = Ejecuta({CfdiProbe(), Datos(archivo).string()});
        ASSERT_EQ(r.Codigo, 0) << r.Errores;
        EXPECT_EQ(r.Salida, Oraculo(HojaCadena(VersionDe(Datos(archivo))), Datos(archivo)));
    }
}

// The stamp stylesheets take the stamp as the document's root: a wrapper applies them
// to the stamp inside the document.
fs::path HojaTimbre(const test::TempDir& dir, const std::string& version) {
    // Any version other than "1.0" gets the 1.1 stylesheet.
    fs::path hoja = version == "1.0" ? test::SatDir() / "www.sat.gob.mx/sitio_internet/timbrefiscaldigital/"
                                                           "cadenaoriginal_TFD_1_0.xslt"
                                     : SitioSat("cfd/TimbreFiscalDigital/cadenaoriginal_TFD_1_1.xslt");
    // The version is part of the name, so the wrappers for 1.0 and 1.1 can stand side by side in
    // the folder. A second call for the same version writes the same file again.
    fs::path envoltura = dir / ("tfd" + version + ".xslt");
    // Templates of an importing stylesheet win over imported ones, so this rule for "/" replaces
    // the original's. It writes the opening bar, lets the imported rules handle the stamp wherever
    // it stands in the document, and writes the two closing bars.
    test::WriteFile(envoltura,
                    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                    "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\">\n"
                    "<xsl:import href=\"" + hoja.string() + "\"/>\n"
                    "<xsl:output method=\"text\" encoding=\"UTF-8\"/>\n"
                    "<xsl:template match=\"/\">|<xsl:apply-templates select=\"//tfd:TimbreFiscalDigital\"/>||"
                    "</xsl:template>\n</xsl:stylesheet>\n");
    return envoltura;
}

// Six of the documents carry a 1.1 stamp and the 3.2 one a 1.0 stamp, so both stylesheets are
// used. With --tfd the probe prints the string of the stamp in place of the document's.
TEST(CadenaOriginalMuestras, StampStringEqualsTheStampStylesheet) {
    test::TempDir dir("tfdxslt");
    struct Caso {
        fs::path documento;
        const char* version;
    } casos[] = {
        {Muestra("cfdi40-valid.xml"), "1.1"},
        {Muestra("samples33/cfdv33-signed-tfd.xml"), "1.1"},
        {Muestra("samples33/cfdv33-multiples-tasas.xml"), "1.1"},
        {Muestra("samples40/cfdv40-ejemplo-signed-tfd.xml"), "1.1"},
        {Datos("cfdi40-completo.xml"), "1.1"},  // a Leyenda with blanks to normalise
        {Datos("cfdi33-completo.xml"), "1.1"},
        {Datos("cfdi32-completo.xml"), "1.0"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.documento.string());
        Resultado r = Ejecuta({CfdiProbe(), "--tfd", c.documento.string()});
        ASSERT_EQ(r.Codigo, 0) << r.Errores;
        EXPECT_EQ(r.Salida, Oraculo(HojaTimbre(dir, c.version), c.documento));
    }
}

// The exit code tells two kinds of failure apart: 2 for a request the probe does not serve, such
// as an unknown version, a document without stamp, an unsupported complement or missing arguments;
// 1 for a file that cannot be parsed or read. Scripts can rely on the difference.
TEST(CfdiProbe, RefusesWhatItDoesNotCover) {
    test::TempDir dir("probe");
    // Well-formed and with a known namespace, so the version number is what gets it refused. The
    // other file breaks off inside its first tag, which makes the parser fail.
    test::WriteFile(dir / "v5.xml", "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" Version=\"5.0\"/>");
    test::WriteFile(dir / "roto.xml", "<cfdi:Comprobante");
    struct Caso {
        std::vector<std::string> args;
        int codigo;
        const char* mensaje;
    } casos[] = {
        {{CfdiProbe(), (dir / "v5.xml").string()}, 2, "versión de comprobante no soportada: 5.0"},
        {{CfdiProbe(), "--tfd", Muestra("samples40/cfdv40-min.xml").string()}, 2, "no está timbrado"},
        {{CfdiProbe(), "--verify", Muestra("samples40/cfdv40-aerolineas.xml").string()}, 2,
         "complemento no soportado: aerolineas:AerolineasV1.0"},
        {{CfdiProbe(), (dir / "roto.xml").string()}, 1, "cfdi-probe:"},
        {{CfdiProbe(), (dir / "falta.xml").string()}, 1, "no se pudo leer"},
        {{CfdiProbe()}, 2, "uso:"},
    };
    for (const Caso& c : casos) {
        Resultado r = Ejecuta(c.args);
        EXPECT_EQ(r.Codigo, c.codigo) << c.args.back();
        EXPECT_NE(r.Errores.find(c.mensaje), std::string::npos) << r.Errores;
        // Messages go to standard error, so an empty standard output is part of what is promised
        // on failure.
        EXPECT_TRUE(r.Salida.empty());
    }
}

TEST(CfdiProbe, VerifiesTheSealsOfTheSealedSamples) {
    for (const char* archivo : {"cfdi40-valid.xml", "created-with-discounts-33.xml", "created-with-discounts-40.xml",
                                "created-cfdi40-pago20-valid.xml", "created-pago-with-ns-at-root-33.xml"}) {
        Resultado r = Ejecuta({CfdiProbe(), "--verify", Muestra(archivo).string()});
        EXPECT_EQ(r.Codigo, 0) << r.Errores;
        EXPECT_EQ(r.Salida, "valid\n") << archivo;
    }
    test::TempDir dir("probe");
    std::string t = Lee(Muestra("cfdi40-valid.xml"));
    // Changes the last digit of the total by one cent. The 15 characters replaced are the whole
    // text Total="3327.01" with its quotes, and the new text is just as long, so nothing else in
    // the document moves.
    t.replace(t.find("Total=\"3327.01\""), 15, "Total=\"3327.02\"");
    test::WriteFile(dir / "cambiado.xml", t);
    Resultado r = Ejecuta({CfdiProbe(), "--verify", (dir / "cambiado.xml").string()});
    // A seal that does not match is a result and not a failure of the command: the exit code stays
    // 0 and the verdict has to be read from the output.
    EXPECT_EQ(r.Codigo, 0) << r.Errores;
    EXPECT_EQ(r.Salida, "invalid\n");
}

}  // namespace
}  // namespace brl
