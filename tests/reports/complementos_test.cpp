// The complement readers, complement texts and payment getters over the public
// samples; every expected text written by hand from the documents.
#include <gtest/gtest.h>

#include "platform/report/Functions.h"
#include "reports/FuncionesRBBrl.h"
#include "reports/StringsRBBrlFuncs.h"
#include "support/test_env.h"

namespace brl::reports {
namespace {

using db::Value;

// One registry serves the tests below, filled once by the static initializer on the first call.
report::FunctionRegistry& Registro() {
    static report::FunctionRegistry r;
    static bool lleno = (RegistraFuncionesRB(r), true);
    (void)lleno;
    return r;
}

// Takes the vector by reference, so the values a function writes into its arguments stay visible
// to the caller. The output checks below depend on this overload.
Value Llama(const std::string& nombre, std::vector<Value>& args) { return Registro().Find(nombre)->impl(args); }
// Accepts temporary argument lists, for calls where only the return value matters. Inside the body
// args is an lvalue, so this calls the overload above and does not recurse.
Value Llama(const std::string& nombre, std::vector<Value>&& args = {}) { return Llama(nombre, args); }

std::string Muestra(const std::string& archivo) { return test::ReadFile(test::TestDataDir() / "cfdi" / archivo); }
void Carga(const std::string& funcion, const std::string& archivo) { Llama(funcion, {Value(Muestra(archivo))}); }

// The element named Nombre of a sample, with the namespace declarations of its root.
std::string Complemento(const std::string& archivo, const std::string& nombre) {
    // Cuts an element out of a sample so that it can be parsed on its own. The prefixes it uses
    // may be declared only on the document root, so those declarations have to be carried over.
    std::string x = Muestra(archivo);
    auto ini = x.find("<" + nombre), fin = x.find("</" + nombre + ">");
    // Throwing makes a wrong name or sample fail the test with the element named. A self-closed
    // element has no closing tag and is refused too.
    if (ini == std::string::npos || fin == std::string::npos) throw std::runtime_error("sin " + nombre);
    // The 3 covers the "</" and ">" around the name in the closing tag.
    std::string e = x.substr(ini, fin + nombre.size() + 3 - ini);
    auto raiz = x.find("<cfdi:Comprobante");
    // The root's start tag, up to but not including its ">".
    std::string cabeza = x.substr(raiz, x.find('>', raiz) - raiz);
    std::string decl;
    for (auto p = cabeza.find("xmlns:"); p != std::string::npos; p = cabeza.find("xmlns:", p + 1)) {
        // The inner find gives the opening quote of the declaration and the outer one its closing
        // quote, so d holds the whole of xmlns:prefix="uri".
        auto q = cabeza.find('"', cabeza.find('"', p) + 1);
        std::string d = cabeza.substr(p, q + 1 - p);
        // A prefix the element already declares is skipped, since a repeated attribute would make
        // the XML malformed.
        if (e.find(d.substr(0, d.find('='))) == std::string::npos) decl += " " + d;
    }
    // The position falls just after "<" and the name. For ine:INE, 7 characters long, that is
    // offset 8, where attributes may begin.
    return e.insert(nombre.size() + 1, decl);
}

// Every line ends in CRLF, the last one included, as the complement texts do.
std::string Unidas(std::initializer_list<const char*> lineas) {
    std::string r;
    for (const char* l : lineas) r += std::string(l) + "\r\n";
    return r;
}

// These readers take their data from the CFDI loaded last, so each block loads the sample it needs
// before calling them.
TEST(Complementos, DelCfdiCargado) {
    Carga("CfdLoadFromString", "samples40/cfdv40-donat11.xml");
    // The placeholders are neither empty nor zero, so an output left unwritten would be noticed.
    std::vector<Value> d = {Value("x"), Value(1.0), Value("x")};
    Llama("CfdGetComplementoDonat", d);
    EXPECT_EQ(d[0].ToString(), "123456ABC");
    EXPECT_DOUBLE_EQ(d[1].ToDateTime().Serial(), TDateTime::FromDate(1973, 4, 4).Serial());
    EXPECT_EQ(d[2].ToString().substr(0, 34), "Este comprobante ampara un donativ");
    EXPECT_EQ(Llama("CfdGetDatosComplLeyendasFiscales").ToString(), "");

    Carga("CfdLoadFromString", "samples40/cfdv40-iedu.xml");
    // The vector still holds the donation data from the previous call. Blank texts and a zero date
    // therefore prove that the reader clears its outputs when the complement is absent.
    Llama("CfdGetComplementoDonat", d);  // no donations complement
    EXPECT_EQ(d[0].ToString() + "|" + d[2].ToString(), "|");
    EXPECT_DOUBLE_EQ(d[1].ToDateTime().Serial(), 0);
    struct {
        int posicion;
        const char* esperado;
    } iedu[] = {{1, "Juanito Pérez Niño|JUAN010101MAZBCÑ90|Preescolar|1234|ABC010101AAA"},
                {0, "||||"},
                {2, "||||"}};
    for (const auto& c : iedu) {
        // The first value is the position asked for, the other five are outputs.
        std::vector<Value> a = {Value(c.posicion), Value("x"), Value("x"), Value("x"), Value("x"), Value("x")};
        Llama("CfdGetComplementoIedu", a);
        std::string r;
        for (size_t i = 1; i < a.size(); ++i) r += a[i].ToString() + (i + 1 < a.size() ? "|" : "");
        EXPECT_EQ(r, c.esperado) << c.posicion;
    }
    // The loaded sample is still the school one, and both positions must replace the placeholder
    // with an empty text.
    for (int p : {0, 5}) {
        std::vector<Value> a = {Value(p), Value("x")};
        Llama("CfdGetComplementoAIeps", a);
        EXPECT_EQ(a[1].ToString(), "") << p;
    }

    Carga("CfdLoadFromString", "samples40/cfdv40-leyendasfisc.xml");
    // Optional attributes that are absent leave no line, as in the second legend, and a blank line
    // closes each legend.
    EXPECT_EQ(Llama("CfdGetDatosComplLeyendasFiscales").ToString(),
              Unidas({"Leyendas Fiscales", " Leyenda: textoLeyenda", " Norma: norma",
                      " Disposición fiscal: disposicionFiscal", "", " Leyenda: textoLeyendaRequerido", ""}));
    // A certificate current: the readers answer empty.
    Carga("CfdLoadFromStringConstRet", "retenciones20.xml");
    EXPECT_EQ(Llama("CfdGetDatosComplLeyendasFiscales").ToString(), "");
}

// Unlike the readers above, these functions receive the complement's XML as an argument. The
// loaded document still matters, because a current certificate silences them, as the end of the
// test shows.
TEST(Complementos, TextosDeComplementos) {
    // The previous test ends with a certificate current, and in the same process that would empty
    // the texts below. Loading an empty CFDI ends that state.
    Llama("CfdLoadFromString", {Value("")});
    // Beyond the full samples, the rows cover a minimal INE whose optional lines are left out, a
    // foreign trade complement of version 2.0, which gives no text, and blank or unparsable input,
    // which gives an empty text instead of an error.
    struct Caso {
        const char* funcion;
        std::string xml;
        std::string esperado;
    } casos[] = {
        {"CfdGetDatosComplementoNotarios",
         Complemento("samples40/cfdv40-notariospublicos.xml", "notariospublicos:NotariosPublicos"),
         Unidas({"Datos del notario:", "  CURP: LIGJ840811HNLMRS02    Número de la notaría: 777",
                 "  Entidad federativa: Nuevo León", "  Adscripción: Prueba", "Datos de la operación:",
                 "  Número del instrumento notarial: 999999    Fecha: 02/may/2014",
                 "  Monto de la operación: 100.00    Subtotal: 110.00    IVA: 10.00", "Descripción de los inmuebles:",
                 "  Tipo de inmueble: Terreno", "    Humboldt 1119-D", "    Mirador", "    2do. piso",
                 "    Monterrey, Nuevo León, 45781", "Datos de los enajenantes:", "  Jesús Limón Guerrero",
                 "    RFC: LIGJ8408112U5    CURP: LIGJ840811HNLMRS02    Porcentaje: 100.00%",
                 "Datos de los adquirientes:", "  Benjamín Garza Villarreal",
                 "    RFC: LIGJ8408112U5    CURP: LIGJ840811HNLMRS02    Porcentaje: 100.00%"})},
        {"CfdGetDatosComplementoServParcialesConst",
         Complemento("samples40/cfdv40-servicioparcial.xml", "servicioparcial:parcialesconstruccion"),
         Unidas({"Número de permiso de construcción:", "  1234567", "Dirección del inmueble:",
                 "  AV. RIO MIXCOAC No. 140-42", "  ACACIAS", "  Referencia", "  Localidad",
                 "  BENITO JUAREZ, Zacatecas, 03240"})},
        {"CfdGetDatosComplementoIne", Complemento("samples40/cfdv40-ine11.xml", "ine:INE"),
         Unidas({"Complemento para INE:", "  Tipo de proceso: Campaña", "  Tipo de comité: Directivo Estatal",
                 "  Clave de contabilidad: 123456", "  Entidades federativas:", "    Zacatecas", "      Ámbito: Federal",
                 "      Claves de contabilidad: 123456"})},
        {"CfdGetDatosComplementoIne",
         "<ine:INE xmlns:ine=\"http://www.sat.gob.mx/ine\" Version=\"1.1\" TipoProceso=\"Ordinario\"/>",
         Unidas({"Complemento para INE:", "  Tipo de proceso: Ordinario"})},
        {"CfdGetDatosComplementoComercioExterior",
         Complemento("samples40/cfdv40-cce11.xml", "cce11:ComercioExterior"),
         Unidas({"Complemento para Comercio exterior:", "  Clave de pedimento: A1",
                 "  Tipo de operación: Exportación de mercancías", "  Clave de INCOTERM: FOB",
                 "  Número de exportador confiable: 1", "  Funge como certificado de origen: Sí",
                 "    Número de certificado: DEADBEEF-CAFE-BABE-1234-DECADE012345", "  Tipo de cambio USD: 234.5678",
                 "  Total: 123.45 USD", "  Subdivisión: Sí", "  Observaciones: obs"})},
        {"CfdGetDatosComplementoComercioExterior",
         "<cce20:ComercioExterior xmlns:cce20=\"http://www.sat.gob.mx/ComercioExterior20\" Version=\"2.0\"/>", ""},
        {"CfdGetDatosComplementoNotarios", "   ", ""},
        {"CfdGetDatosComplementoIne", "<no es xml", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(Llama(c.funcion, {Value(c.xml)}).ToString(), c.esperado) << c.funcion;

    std::string cce = Complemento("samples40/cfdv40-cce11.xml", "cce11:ComercioExterior");
    EXPECT_EQ(Llama("CfdGetDatosMercancia", {Value(cce), Value(1)}).ToString(),
              "    Fracción arancelaria: 99999999    Unidad aduana: 99    Cantidad aduana: 0.001    Valor unitario "
              "aduana: 234.56 USD    Valor: 123.45 USD\r\n    Marca: Marca    Modelo: Modelo    Submodelo: SubModelo    "
              "Números de serie: NumeroSerie");
    // An index past the goods listed answers an empty text.
    EXPECT_EQ(Llama("CfdGetDatosMercancia", {Value(cce), Value(2)}).ToString(), "");

    // While a certificate is current the complement texts are empty.
    Carga("CfdLoadFromStringConstRet", "retenciones20.xml");
    // The same XML gave a text a moment ago, so the empty answer comes from the certificate being
    // current and not from the argument.
    EXPECT_EQ(Llama("CfdGetDatosComplementoComercioExterior", {Value(cce)}).ToString(), "");
    EXPECT_EQ(Llama("CfdGetDatosMercancia", {Value(cce), Value(0)}).ToString(), "");
}

// The input here is not XML but KEY=value lines separated by CRLF. Some keys are turned into
// descriptions through catalogue files, whose folder is a process-wide setting.
TEST(Complementos, DatosAdicionalesDeRetenciones) {
    // Must come before the cases, because the descriptions expected for dividend types 02 and 06
    // and for the payment concepts are looked up in this folder.
    SetDirCatalogosExt((test::SourceDir() / "third_party" / "sat-catalogos" / "texto").string());
    // Amounts are formatted, so 1234.5 becomes 1,234.50, and an amount with an empty value leaves
    // no line. A key missing from the catalogue, such as 99, is printed as it came. ES_BENEF_EFECT
    // picks the block: NO prints the foreign resident, SI the representative, and then
    // CONCEPTO_PAGO is ignored.
    struct Caso {
        const char* funcion;
        const char* datos;
        std::string esperado;
    } casos[] = {
        {"CfdGetDatosComplementoDividendosConst",
         "TIPO_SOCIEDAD=Sociedad Nacional\r\nTIPO_DIVIDENDO=02\r\nDIV_ACUM_NAL=1234.5\r\nISR_ACRED_NAL=\r\n"
         "PROPORCION_REM=0.25",
         Unidas({"Tipo de sociedad: Sociedad Nacional", "Tipo de dividendo: Proviene de CUFIN a partir del 1 de enero 2014",
                 "Dividendo acumulable: 1,234.50", "Proporción remanente: 0.25"})},
        {"CfdGetDatosComplementoDividendosConst", "TIPO_SOCIEDAD=X\r\nTIPO_DIVIDENDO=06",
         Unidas({"Tipo de sociedad: X", "Tipo de dividendo: Proviene de CUFIN al 31 de diciembre 2013"})},
        {"CfdGetDatosComplementoDividendosConst", "TIPO_SOCIEDAD=X\r\nTIPO_DIVIDENDO=99",
         Unidas({"Tipo de sociedad: X", "Tipo de dividendo: 99"})},
        {"CfdGetDatosComplementoPagosExtranjerosConst",
         "ES_BENEF_EFECT=NO\r\nPAIS_RESID=US\r\nCONCEPTO_PAGO=3\r\nDESCRIPCION_CONCEPTO=Regalías",
         Unidas({"El beneficiario del pago es la misma persona que retiene: No",
                 "Datos del residente extranjero efectivo del cobro:", "  País: US",
                 "  Tipo de contribuyente: Persona moral", "  Descripción: Regalías"})},
        {"CfdGetDatosComplementoPagosExtranjerosConst",
         "ES_BENEF_EFECT=SI\r\nNOMBRE_REPRESENTANTE=Ana Ruiz\r\nRFC_REPRESENTANTE=RUAA800101AB1\r\n"
         "CURP_REPRESENTANTE=RUAA800101MDFZNN09\r\nCONCEPTO_PAGO_REPRESENTANTE=9\r\nDESCRIPCION_CONCEPTO_REPRESENTANTE=Otros "
         "pagos\r\nCONCEPTO_PAGO=3",
         Unidas({"El beneficiario del pago es la misma persona que retiene: Sí",
                 "Datos del representante para efectos fiscales en México:",
                 "  Nombre: Ana Ruiz     RFC: RUAA800101AB1     CURP:RUAA800101MDFZNN09", "  Tipo de contribuyente: Otros",
                 "  Descripción: Otros pagos"})},
        {"CfdGetDatosComplementoDividendosConst", " ", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(Llama(c.funcion, {Value(c.datos)}).ToString(), c.esperado) << c.datos;
    // Without the catalogue files the key stands for the name.
    SetDirCatalogosExt("/nonexistent-dir");
    // The company type line is printed even though its key is absent, unlike the amounts, which
    // are dropped.
    EXPECT_EQ(Llama("CfdGetDatosComplementoDividendosConst", {Value("TIPO_DIVIDENDO=02")}).ToString(),
              Unidas({"Tipo de sociedad: ", "Tipo de dividendo: 02"}));
    // Keeps the nonexistent folder from staying in force for tests that run later in the same
    // process.
    SetDirCatalogosExt("");
}

// Reads payments through the getters that look up a related document by its UUID. The sample has
// one payment that settles two invoices, a and b.
TEST(Complementos, PagosDelModelo) {
    const std::string a = "00000000-1111-2222-3333-00000000000A", b = "00000000-1111-2222-3333-00000000000B";
    // Nothing loaded: every getter answers its empty values.
    Llama("CfdLoadFromString", {Value("")});
    EXPECT_EQ(Llama("CfdGetDatosComplPagos", {Value(a), Value("S")}).ToString(), "");
    // The same file goes through both loaders: one makes it the current CFDI, the other reads its
    // payments.
    Carga("CfdLoadFromString", "created-cfdi40-pago20-valid.xml");
    Carga("CfdLoadFromStringComplPagos", "created-cfdi40-pago20-valid.xml");
    std::vector<Value> p = {Value("x"), Value("x")};
    Llama("CfdGetDatosComplementoPagos", p);
    // The number is the NumParcialidad of invoice a, the first related document; invoice b has 1.
    EXPECT_EQ(p[0].ToString(), "Parcialidad No. 2");
    EXPECT_EQ(p[1].ToString(), "");  // no catalogue database here
    // The second argument decides whether the line opens with the "Factura:" label: "S" prints it,
    // "N" leaves it out. The balance keeps the document's own spelling, so a shows 0 and b
    // 7000.00.
    std::vector<Value> c = {Value(a), Value("S")};
    EXPECT_EQ(Llama("CfdGetDatosComplPagos", c).ToString(),
              "    Factura:   UUID: 00000000-1111-2222-3333-00000000000A  Parcialidad: 2  Saldo: 0  MXN");
    c = {Value(b), Value("N")};
    EXPECT_EQ(Llama("CfdGetDatosComplPagos", c).ToString(),
              "    UUID: 00000000-1111-2222-3333-00000000000B  Parcialidad: 1  Saldo: 7000.00  MXN");
    c = {Value("00000000-0000-0000-0000-000000000000"), Value("S")};
    EXPECT_EQ(Llama("CfdGetDatosComplPagos", c).ToString(), "");
    // An unknown UUID gives an empty text and leaves the second argument as it was.
    EXPECT_EQ(c[1].ToString(), "S");

    // Runs the getter for one payment and one UUID, returns whether it found the document and
    // joins the ten outputs into texto. The first two values are inputs, so the joining starts at
    // index 2.
    auto docto = [&](int indice, const std::string& uuid, std::string& texto) {
        std::vector<Value> d = {Value(indice), Value(uuid), Value("x"), Value("x"), Value("x"), Value("x"),
                                Value("x"), Value(9), Value(9.0), Value(9.0), Value(9.0), Value(9.0)};
        bool r = Llama("CfdGetDatosDoctoRelaComplPagos", d).ToBoolean();
        texto.clear();
        for (size_t i = 2; i < d.size(); ++i) texto += d[i].ToString() + (i + 1 < d.size() ? "|" : "");
        return r;
    };
    std::string t;
    EXPECT_TRUE(docto(0, b, t));
    // Five texts come first, empty where the document has no such data, then the instalment 1 and
    // four amounts: previous balance 10000, paid 3000, remaining 7000 and equivalence 1.
    EXPECT_EQ(t, "00000000-1111-2222-3333-00000000000B|||MXN||1|10000|3000|7000|1");
    // Payments count from 0 here and the totals node is not among them. On failure the outputs are
    // still reset, texts to empty and numbers to 0, so the 9s put in beforehand must be gone.
    EXPECT_FALSE(docto(1, b, t));  // one payment only
    EXPECT_EQ(t, "|||||0|0|0|0|0");
    // An empty UUID matches no document, even in a payment that exists.
    EXPECT_FALSE(docto(0, "", t));
    EXPECT_EQ(Llama("CfdGetDatosComplPagosCompensacionFact", {Value(a)}).ToString(), "");
}

}  // namespace
}  // namespace brl::reports
