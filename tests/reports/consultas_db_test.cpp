/*
 * Exercises the report functions against Firebird databases built from SQL scripts, partly from
 * layout code run by a ScriptHost and partly by calling the implementation found in the registry.
 * The databases and the registry are made once for the fixture's suite, while connection,
 * transaction and dataset belong to one test. The functions reach their dataset, company database,
 * metadata database and print parser through global setters and pointers, so a test installs them
 * before calling and puts back null before the object goes away. The loaded CFDI is shared in the
 * same way: a load call has to come before the getters that read it, and a later load replaces it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/print/SQLParserBrl.h"
#include "common/print/VariablesImpresionBrl.h"
#include "platform/report/Script.h"
#include "reports/CfdRBBrlFuncs.h"
#include "reports/FuncionesRBBrl.h"
#include "reports/QueryRBBrlFuncs.h"
#include "support/FbFixture.h"

namespace brl::reports {
namespace {

// GoogleTest builds a new fixture object for each test, so db_, tra_ and qry_ start fresh while
// the static members are shared. Members are destroyed in reverse order of declaration: the
// dataset goes first, then the transaction, and the database they point to goes last. Keep that
// order when adding members.
class ConsultasRB : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(
            std::vector{test::SourceDir() / "tests" / "reports" / "data" / "consultas.sql",
                        test::SourceDir() / "tests" / "reports" / "data" / "impresion_cfdi.sql"});
        // The registry is static and is filled here, once; filling it in SetUp would register the
        // same names again for each test.
        RegistraFuncionesRB(registro_);
    }
    // By this time the last fixture object, and its connection with it, has been destroyed, so the
    // databases are dropped with no connection of the fixture still open.
    static void TearDownTestSuite() { dbs_.reset(); }

    void SetUp() override {
        // Name, login and character set are connection parameters, so they have to be in place
        // before Open.
        db_.SetDBName(dbs_->Company().string());
        db_.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        db_.Options().Charset = "ISO8859_1";
        db_.Open();
        tra_.SetDefaultDatabase(&db_);
        tra_.SetTPBMode(tpbDefault);
        // Concurrency is Firebird's snapshot isolation: the test sees the data as it stood when
        // the transaction began. With nowait a lock conflict fails at once instead of hanging the
        // run.
        tra_.TRParams() = {"concurrency", "nowait"};
        tra_.SetActive(true);
        qry_.SetDatabase(&db_);
        qry_.SetTransaction(&tra_);
        // From here SetQuery, OpenQuery, GetFieldAs... and the rest work on this test's dataset,
        // which is why it is attached to its database and transaction first.
        SetQueryCalculosRB(&qry_);
    }
    void TearDown() override {
        // The global must let go of qry_ before the fixture object is destroyed, or it would be
        // left pointing at a dead dataset.
        SetQueryCalculosRB(nullptr);
        qry_.Close();
        // Rolling back, not committing, leaves the shared databases as the next test expects them.
        if (tra_.InTransaction()) tra_.Rollback();
    }

    // Runs layout code and answers the value of an expression after it.
    db::Value Corre(const std::string& codigo, const std::string& expresion, report::ScriptHost& host) {
        // The flag of Compile tells a chunk of statements (false) from an expression that yields a
        // value (true). Both run in the same host, so globals set by the chunk can be read by the
        // expression, and also by later calls with the same host.
        host.Run(host.Compile(report::Code{codigo, 1}, false));
        return host.Eval(host.Compile(report::Code{expresion, 1}, true));
    }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    static inline report::FunctionRegistry registro_;
    TbrlDADatabase db_;
    TbrlDATransaction tra_;
    TbrlDADataset qry_;
};

// Walks the cursor by hand: OpenQuery stands on the first row, Next advances and Eof ends the
// loop. First then goes back to the row with ID 1, so FECHA is read from a real row and not from
// past the end.
TEST_F(ConsultasRB, RecorreFilasYLeeCampos) {
    report::ScriptHost host("consulta", registro_, 1000000);
    db::Value v = Corre(R"(
        SetQuery('SELECT ID, NOMBRE, IMPORTE, FECHA, XML FROM RB_CONSULTA WHERE ID >= :DESDE ORDER BY ID')
        SetParamValue('DESDE', 1)
        OpenQuery()
        T = ''
        while not Eof() do
          T = T .. GetFieldAsInteger('ID') .. ':' .. GetFieldAsString('NOMBRE') .. ':' ..
              GetFieldAsFloat('IMPORTE') .. ':' .. GetFieldAsUTF8String('XML') .. ';'
          Next()
        end
        First()
        F = GetFieldAsDate('FECHA')
        CloseQuery()
    )",
                       "T", host);
    // Each row gives ID:NOMBRE:IMPORTE:XML followed by a semicolon. GetFieldAsFloat yields a float
    // even for a whole amount, so the second row shows 0.0 and not 0; its name holds quotes that
    // have to come through unchanged.
    EXPECT_EQ(v.ToString(), "1:Uno:10.25:;2:O'Brien' OR '1'='1:0.0:;3:Tres:3.5:<a b=\"ñ\" />;");
    // A function that fails leaves a warning and lets the code go on, so a right result alone
    // would not show that the calls worked.
    EXPECT_TRUE(host.Warnings().empty());
    // Layout code sees dates as the engine shows them.
    EXPECT_EQ(host.Eval(host.Compile(report::Code{"F", 1}, true)).ToString(), "05/03/2024");
    // XML (exact case) is read as UTF-8 bytes.
    Corre("SetQuery('SELECT XML FROM RB_CONSULTA WHERE ID = 3') OpenQuery() X = GetFieldAsString('XML')", "X", host);
    // X is still a global of the host after Corre has returned, so it can be evaluated again.
    EXPECT_EQ(host.Eval(host.Compile(report::Code{"X", 1}, true)).ToString(), "<a b=\"ñ\" />");
}

// A value that looks like SQL reaches the query as a bound value, never as text of it.
TEST_F(ConsultasRB, LosValoresVanComoParametros) {
    // The three results tell binding from text splicing. A counts the name x' OR '1'='1, which no
    // row has, so it is 0; spliced into the SQL, the condition would be true for all rows. B looks
    // for a name that one row really holds, quotes included, and is 1. C asks for IDs above 99, so
    // the cursor is at Eof as soon as it opens. SetQuery replaces an open query without a
    // CloseQuery between them.
    report::ScriptHost host("parametros", registro_, 1000000);
    db::Value v = Corre(R"(
        SetQuery('SELECT COUNT(*) AS N FROM RB_CONSULTA WHERE NOMBRE = :NOMBRE')
        SetParamValue('NOMBRE', "x' OR '1'='1")
        OpenQuery()
        A = GetFieldAsInteger('N')
        SetQuery('SELECT COUNT(*) AS N FROM RB_CONSULTA WHERE NOMBRE = :NOMBRE')
        SetParamValue('NOMBRE', "O'Brien' OR '1'='1")
        OpenQuery()
        B = GetFieldAsInteger('N')
        SetQuery('SELECT ID FROM RB_CONSULTA WHERE ID > 99')
        OpenQuery()
        C = Eof()
    )",
                       "A .. ':' .. B .. ':' .. tostring(C)", host);
    EXPECT_EQ(v.ToString(), "0:1:true");
}

// SQL errors and a missing dataset reach the engine, which records them and goes on.
TEST_F(ConsultasRB, LosErroresLlegan) {
    report::ScriptHost host("errores", registro_, 1000000);
    Corre("SetQuery('SELECT NADA FROM NO_EXISTE') OpenQuery() SetQuery('SELECT ID FROM RB_CONSULTA') "
          "OpenQuery() N = GetFieldAsInteger('NO_HAY')",
          "1", host);
    // Four of the five calls touch the dataset after the first SetQuery, yet two warnings are
    // expected: the failed open and the missing field. The second OpenQuery has to work, so a
    // failed query must not spoil the dataset for the next one.
    ASSERT_EQ(host.Warnings().size(), 2u);
    // rfind with position 0 can match at the start alone, so this tests that the warning begins
    // with the name of the function that failed.
    EXPECT_EQ(host.Warnings()[0].rfind("OpenQuery: ", 0), 0u);
    EXPECT_EQ(host.Warnings()[1].rfind("GetFieldAsInteger: ", 0), 0u);
    SetQueryCalculosRB(nullptr);
    Corre("CloseQuery()", "1", host);
    // Warnings pile up in the host over successive runs; the one from CloseQuery without a dataset
    // is the third.
    ASSERT_EQ(host.Warnings().size(), 3u);
    EXPECT_NE(host.Warnings()[2].find("ninguna ventana de formas"), std::string::npos);
}

// GetParam hands back the user's answer to a typed parameter of the report's own query.
TEST(GetParamRB, RespuestasDeLosParametrosDelReporte) {
    report::FunctionRegistry registro;
    RegistraFuncionesRB(registro);
    // The arguments are report, parameter name, value and type. GetParam answers by writing into
    // the last two, so they are read back from the vector after the call. They start as "antes"
    // and "X", which shows when the function has left them alone.
    auto llama = [&](const std::string& nombre) {
        std::vector<db::Value> a = {db::Value(), db::Value(nombre), db::Value("antes"), db::Value("X")};
        registro.Find("GetParam")->impl(a);
        return std::make_pair(a[2], a[3].ToString());
    };
    auto& vi = VariablesImpresionGlobal();
    EXPECT_EQ(llama("F_FECHA_INICIAL"), std::make_pair(db::Value("antes"), std::string("X")));  // no parser
    TbrlSQLParser parser;
    vi.VISqlParser = &parser;
    parser.SetQueryString("SELECT * FROM T");  // no parameter
    EXPECT_EQ(llama("F_FECHA_INICIAL").second, "X");
    // The name's prefix selects the type: F_ a date, N_ a number, S_ a yes or no, C_ a text. OTRO
    // has no such prefix and is treated as text.
    parser.SetQueryString(
        "SELECT * FROM T WHERE F >= :F_FECHA_INICIAL AND I = :N_IMPORTE AND A = :S_ACTIVO AND N = :C_NOMBRE AND "
        "O = :OTRO");
    // An entry of Preguntas is question=answer, and the question comes from the parameter name, as
    // F_FECHA_INICIAL gives "Fecha inicial". The loop takes entries by reference because the
    // answers must be written into the parser itself, where GetParam looks for them. C_NOMBRE and
    // OTRO both fall through to O'Brien.
    for (auto& l : parser.Preguntas()) {
        std::string q = l.substr(0, l.find('='));
        l = q + "=" + (q == "Fecha inicial" ? "05/03/2026" : q == "Importe" ? "12.5" : q == "Activo" ? "No" : "O'Brien");
    }
    // Expected conversions of those answers: 05/03/2026 is read day first, as 5 March; "No"
    // becomes "N"; "12.5" becomes a number. n_importe is asked for in lower case and still finds
    // N_IMPORTE.
    struct {
        const char* nombre;
        db::Value valor;
        const char* tipo;
    } casos[] = {
        {"F_FECHA_INICIAL", db::Value(TDateTime::FromDate(2026, 3, 5)), "F"},
        {"n_importe", db::Value(12.5), "N"},
        {"S_ACTIVO", db::Value("N"), "S"},
        {"C_NOMBRE", db::Value("O'Brien"), "C"},
        {"OTRO", db::Value("O'Brien"), "C"},
    };
    for (const auto& c : casos) {
        auto [valor, tipo] = llama(c.nombre);
        EXPECT_EQ(tipo, c.tipo) << c.nombre;
        EXPECT_EQ(valor.ToString(), c.valor.ToString()) << c.nombre;
    }
    try {
        llama("C___");
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        // Taking the prefix C_ off C___ leaves two underscores, and that remainder is what the
        // message quotes. The exception arrives here because the implementation is called
        // directly, with no host to turn it into a warning.
        EXPECT_EQ(std::string(e.what()), "El nombre del parámetro \"__\" está incorrecto.");
    }
    // The global holds a plain pointer to a local parser, so it is cleared before that parser is
    // destroyed.
    vi.VISqlParser = nullptr;
}

// Catalogue descriptions of the loaded CFDI from the metadata database's SAT_* tables.
TEST_F(ConsultasRB, DescripcionesDeLosCatalogosSat) {
    TbrlDADatabase meta;
    meta.SetDBName(dbs_->Metadatos().string());
    meta.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
    meta.Options().Charset = "ISO8859_1";
    meta.Open();
    // registro_ is static, so the lambda needs no capture. It takes the arguments by value:
    // whatever a function writes into them is lost, and the returned text alone is tested.
    auto llama = [](const std::string& f, std::vector<db::Value> args = {}) {
        return registro_.Find(f)->impl(args).ToString();
    };
    // Without a metadata database the descriptions are empty, never the keys.
    SetBaseMetadatosRB(nullptr);
    llama("CfdLoadFromString", {db::Value(test::ReadFile(test::TestDataDir() / "cfdi" / "cfdi40-valid.xml"))});
    EXPECT_EQ(llama("CfdGetFormaDePago"), "");
    EXPECT_EQ(llama("CfdGetImpuestos", {db::Value("Traslados")}), "");
    // The CFDI is not loaded again, so the descriptions must be looked up when a getter is called
    // and not when the document is loaded.
    SetBaseMetadatosRB(&meta);
    // Transfers show the key with its description, as in "002 IVA"; 2868.11 at a rate of 0.16 is
    // 458.8976, hence 458.90. Whatever can't be found gives an empty text and no error: the
    // catalogue name formapago, an unknown currency key with quotes in it, a tax kind the document
    // lacks, and concept index 5.
    struct {
        const char* funcion;
        std::vector<db::Value> args;
        const char* esperado;
    } casos[] = {
        {"CfdGetMetodoDePago", {}, "Pago en una sola exhibición"},
        {"CfdGetFormaDePago", {}, "Efectivo"},
        {"CfdGetUsoCfdi", {}, "Gastos en general."},
        {"CfdGetDescripcionSat", {db::Value("Moneda"), db::Value("MXN")}, "Peso Mexicano"},
        {"CfdGetDescripcionSat", {db::Value("ClaveProdServ"), db::Value("84111505")},
         "Servicios de contabilidad de sueldos y salarios"},
        {"CfdGetDescripcionSat", {db::Value("formapago"), db::Value("01")}, ""},
        {"CfdGetDescripcionSat", {db::Value("Moneda"), db::Value("XXX' OR '1'='1")}, ""},
        {"CfdGetImpuestos", {db::Value("Traslados")},
         "Impuesto=002 IVA,TipoFactor=Tasa,TasaOCuota=0.160000,Importe=458.90,Base=2868.11"},
        {"CfdGetImpuestos", {db::Value("Retenciones")}, ""},
        {"CfdGetConceptoImpuestos", {db::Value(0), db::Value("Traslados")},
         "Base=2868.11,Impuesto=002 IVA,TipoFactor=Tasa,TasaOCuota=0.160000,Importe=458.90"},
        {"CfdGetConceptoImpuestos", {db::Value(5), db::Value("Traslados")}, ""},
    };
    for (const auto& c : casos) EXPECT_EQ(llama(c.funcion, c.args), c.esperado) << c.funcion;
    std::string pago = test::ReadFile(test::TestDataDir() / "cfdi" / "created-cfdi40-pago20-valid.xml");
    // The payment getters need the same XML loaded twice, as the CFDI and as the payment
    // complement.
    llama("CfdLoadFromString", {db::Value(pago)});
    llama("CfdLoadFromStringComplPagos", {db::Value(pago)});
    // 12931.04 at 0.16 would round to 2068.97, but 2068.960000 is expected: the amount has to be
    // the document's own and not one worked out from base and rate.
    EXPECT_EQ(llama("CfdGetImpuestosPago", {db::Value(1), db::Value("TrasladosP")}),
              "ImpuestoP=002 IVA,TipoFactorP=Tasa,TasaOCuotaP=0.160000,BaseP=12931.040000,ImporteP=2068.960000");
    EXPECT_EQ(llama("CfdGetImpuestosPagoDoctoRelacionado", {db::Value(1), db::Value(0), db::Value("TrasladosDR")}),
              "ImpuestoDR=002 IVA,TipoFactorDR=Tasa,TasaOCuotaDR=0.160000,BaseDR=10344.83,ImporteDR=1655.17");
    // Loading a 3.3 document replaces the current 4.0 one, and the same getters must describe it.
    llama("CfdLoadFromString", {db::Value(test::ReadFile(test::TestDataDir() / "cfdi" / "samples33" / "cfdv33-base.xml"))});
    EXPECT_EQ(llama("CfdGetFormaDePago"), "Cheque nominativo");
    EXPECT_EQ(llama("CfdGetMetodoDePago"), "Pago en una sola exhibición");
    // meta is local to this test, so the global has to drop it before it is destroyed.
    SetBaseMetadatosRB(nullptr);
}

// The getters over the company database's documents; the payment forms' one lets its
// error reach the layout.
TEST_F(ConsultasRB, DocumentosDeLaEmpresa) {
    // Arguments go by reference here, since several of these functions answer through them. That
    // is also why calls pass named vectors and not braced lists.
    auto llama = [](const std::string& f, std::vector<db::Value>& args) { return registro_.Find(f)->impl(args); };
    std::string xml = test::ReadFile(test::TestDataDir() / "cfdi" / "cfdi40-valid.xml");
    std::vector<db::Value> carga = {db::Value(xml)};
    llama("CfdLoadFromString", carga);
    SetBaseEmpresaRB(&db_);
    // Replaced documents come one per line, each ended by CR LF, with the folio left out when
    // there is none; the single replacing document has no line end. An unknown key or module gives
    // an empty text.
    struct Caso {
        const char* funcion;
        std::vector<db::Value> args;
        std::string esperado;
    } casos[] = {
        {"CfdGetMetodoDePagoFromDocto", {db::Value(10), db::Value("CC"), db::Value("DOCTOS_CC")},
         "03 Transferencia, Vales"},
        {"CfdGetMetodoDePagoFromDocto", {db::Value(11), db::Value("CC"), db::Value("DOCTOS_CC")}, "No aplica"},
        {"CfdGetComprobantesSustituidos", {db::Value(7), db::Value("VE")},
         "A15    05/mar/2024    AAAAAAAA-0000-0000-0000-000000000001\r\n"
         "20/nov/2024    AAAAAAAA-0000-0000-0000-000000000002\r\n"},
        {"CfdGetComprobantesSustituidos", {db::Value(7), db::Value("NO")}, ""},
        {"CfdGetComprobanteSustituto", {db::Value(7), db::Value("VE")},
         "B2    01/dic/2024    AAAAAAAA-0000-0000-0000-000000000003"},
        {"CfdGetComprobanteSustituto", {db::Value(8), db::Value("VE")}, ""},
        {"CfdGetComprobanteSustituto", {db::Value(99), db::Value("VE")}, ""},
    };
    for (auto& c : casos) EXPECT_EQ(llama(c.funcion, c.args).ToString(), c.esperado) << c.funcion;

    // All three values are written back: the RFC returns without hyphens and in upper case, and
    // name and postal code overwrite the two "x".
    std::vector<db::Value> rfc = {db::Value("eku-900317-3c9"), db::Value("x"), db::Value("x")};
    llama("GetInformacionFiscalRFC", rfc);
    EXPECT_EQ(rfc[0].ToString() + "|" + rfc[1].ToString() + "|" + rfc[2].ToString(),
              "EKU9003173C9|ESCUELA KEMPER URGATE|42501");

    struct {
        int cliente, articulo;
        const char* esperado;
    } iedu[] = {{5, 1, "1|PEPJ800101HDFBCDQ8|Primaria"}, {5, 2, "0||"}, {5, 3, "1|PEPJ800101HDFBCDQ8|Primaria"},
                {6, 1, "0||"}};
    for (const auto& c : iedu) {
        // The flag starts true and the texts as "x", so an expected "0||" proves that the function
        // clears its outputs when the customer and article have no data, and doesn't merely leave
        // them.
        std::vector<db::Value> a = {db::Value(c.cliente), db::Value(c.articulo), db::Value(true), db::Value("x"),
                                    db::Value("x")};
        llama("CfdGetDatosIeduFromDB", a);
        EXPECT_EQ(std::to_string(a[2].ToBoolean()) + "|" + a[3].ToString() + "|" + a[4].ToString(), c.esperado)
            << c.articulo;
    }

    // Factoring needs a loaded payment complement (the CFDI has none).
    llama("CfdLoadFromStringComplPagos", carga);
    // The third argument is the amount, written back when a compensation is found. At this point
    // the complement was loaded from a plain CFDI, so the answer is empty.
    std::vector<db::Value> f = {db::Value(20), db::Value(30), db::Value(1.0)};
    EXPECT_EQ(llama("CfdGetDatosCompensacionFactoraje", f).ToString(), "");
    std::string pago = test::ReadFile(test::TestDataDir() / "cfdi" / "created-cfdi40-pago20-valid.xml");
    carga = {db::Value(pago)};
    llama("CfdLoadFromString", carga);
    llama("CfdLoadFromStringComplPagos", carga);
    EXPECT_EQ(llama("CfdGetDatosCompensacionFactoraje", f).ToString(), "Compensación factoraje");
    EXPECT_DOUBLE_EQ(f[2].ToDouble(), 1250.75);
    // 7.0 marks an untouched amount: when the second key finds nothing (0 or 31), the text is
    // empty and the caller's amount stays as it was, unlike the IEDU getter, which clears its
    // outputs.
    f = {db::Value(20), db::Value(0), db::Value(7.0)};
    EXPECT_EQ(llama("CfdGetDatosCompensacionFactoraje", f).ToString(), "");
    EXPECT_DOUBLE_EQ(f[2].ToDouble(), 7.0);
    f = {db::Value(20), db::Value(31), db::Value(7.0)};
    EXPECT_EQ(llama("CfdGetDatosCompensacionFactoraje", f).ToString(), "");
    EXPECT_DOUBLE_EQ(f[2].ToDouble(), 7.0);

    // With a certificate current the payment forms are empty; without a company
    // database the error reaches the caller.
    carga = {db::Value(test::ReadFile(test::TestDataDir() / "cfdi" / "retenciones20.xml"))};
    llama("CfdLoadFromStringConstRet", carga);
    std::vector<db::Value> m = {db::Value(10), db::Value("CC"), db::Value("DOCTOS_CC")};
    // The same arguments gave "03 Transferencia, Vales" above, so it is the loaded certificate
    // that empties the answer.
    EXPECT_EQ(llama("CfdGetMetodoDePagoFromDocto", m).ToString(), "");
    SetBaseEmpresaRB(nullptr);
    // A CFDI must be current again, or the call would return the empty text seen above and never
    // reach the absent company database. The assignment yields carga itself, which the reference
    // parameter needs.
    llama("CfdLoadFromString", carga = {db::Value(xml)});
    EXPECT_THROW(llama("CfdGetMetodoDePagoFromDocto", m), std::runtime_error);
    // This policy makes a ScriptHost pass the error on to the layout code instead of recording a
    // warning.
    EXPECT_EQ(registro_.Find("CfdGetMetodoDePagoFromDocto")->errors, report::FunctionErrors::Raise);
}

// The invoice an instalment payment settles, by the charge's billing modality.
TEST_F(ConsultasRB, FacturaQueLiquidaUnaParcialidad) {
    auto llama = [](const std::string& f, std::vector<db::Value>& args) { return registro_.Find(f)->impl(args); };
    std::vector<db::Value> carga = {db::Value(test::ReadFile(test::TestDataDir() / "cfdi" / "cfdi40-valid.xml"))};
    llama("CfdLoadFromString", carga);
    SetBaseEmpresaRB(&db_);
    // Dates are compared as serial numbers, where whole days and the time of day share one double.
    auto serial = [](int y, int m, int d, int h, int n, int s) { return TDateTime::FromDateTime(y, m, d, h, n, s).Serial(); };
    // The folio is the UUID, with no series, for payment 50, and a plain number for 52 and 53.
    // Cases that find no invoice expect empty texts and zeros.
    struct {
        int pago;
        const char* folio;
        const char* serie;
        double fecha;
        double monto;
    } casos[] = {
        {50, "BBBBBBBB-0000-0000-0000-000000000001", "", serial(2024, 3, 6, 17, 45, 10), 1160.46},
        {51, "", "", 0, 0},  // a CFDI not stamped
        {52, "123", "AB", serial(2024, 3, 6, 11, 20, 0), 99.99},
        {53, "777", "", serial(2024, 3, 6, 11, 20, 0), 5},
        {54, "", "", 0, 0},  // no origin document
        {55, "", "", 0, 0},  // no such payment
    };
    for (const auto& c : casos) {
        // Outputs start with values no case expects, so payments 51, 54 and 55 pass only if the
        // function resets all four.
        std::vector<db::Value> a = {db::Value(c.pago), db::Value("x"), db::Value("x"), db::Value(TDateTime(1.0)),
                                    db::Value(1.0)};
        llama("CfdGetDatosCobroParcialidadFromDocto", a);
        EXPECT_EQ(a[1].ToString(), c.folio) << c.pago;
        EXPECT_EQ(a[2].ToString(), c.serie) << c.pago;
        EXPECT_DOUBLE_EQ(a[3].ToDateTime().Serial(), c.fecha) << c.pago;
        EXPECT_DOUBLE_EQ(a[4].ToDouble(), c.monto) << c.pago;
    }
    SetBaseEmpresaRB(nullptr);
}

}  // namespace
}  // namespace brl::reports
