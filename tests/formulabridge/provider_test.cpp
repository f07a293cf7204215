// The formula-variable provider seen from an outside evaluator: the program links the
// provider's registration (as pelvaro does), the test host loads libtirquel.so with
// dlopen and asks for values through its five entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/PreferEmpresaBrl.h"
#include "common/RegistryBrl.h"
#include "formulabridge/TirquelHost.h"
#include "payroll/CalcVariosNoBrl.h"
#include "payroll/ConceptoNoBrl.h"
#include "payroll/EmpleadoBrl.h"
#include "payroll/NominaBrl.h"
#include "payroll/provider/VarsNoUnitBrl.h"
#include "platform/os/Encoding.h"
#include "support/FbFixture.h"

using namespace brl;

namespace {

// Checks how payroll formulas get their numbers: each lookup returns a double, and a failure is
// reported through a separate error text that is fetched once. The provider's context,
// transaction, check mode, value cache and pending error outlive a single test, so Proveedor
// resets them after each one. ProveedorEmpresa adds a Firebird company, loads a payroll, an
// employee and two concepts, and hands the provider a context whose figures the tests recognise in
// the answers. A test that alters stored data must call LimpiaCacheVariables before values already
// read can change.
const char* const kSinContexto = "Error: El contexto de cálculo de la nómina no se ha asignado.";

// What an outside evaluator does: names in Windows-1252, a buffer of the agreed size.
class Evaluador {
public:
    Evaluador() : FHost(test::TirquelLibraryPath()) {}
    double V(const std::string& n) { return FHost.V(n.c_str()); }
    double C(const std::string& n) { return FHost.C(n.c_str()); }
    double P(const std::string& n) { return FHost.P(n.c_str()); }
    // The pending error as the evaluator receives it (Windows-1252), or nullopt.
    std::optional<std::string> Error() {
        std::string t;
        // False means that nothing was pending. Fetching a text also clears it, so a second call
        // that gives nullopt proves that one error was waiting and no more.
        if (!FHost.UltimoError(t)) {
            EXPECT_EQ(t, "") << "an empty text is written first";
            return std::nullopt;
        }
        return t;
    }
    // Public so that a test can pass its own buffer to the entry point and inspect the bytes
    // behind the text.
    test::TirquelHost FHost;
};

// Literals here are UTF-8 while the evaluator works in Windows-1252, so expected texts and names
// with accents or ñ must be converted. Pure ASCII texts are the same in both and are compared
// directly.
std::string Ansi(const std::string& utf8) { return os::Utf8ToAnsi(utf8); }

// Shape of an answer in check mode. Zero lies outside the range, so such an answer cannot be
// confused with the 0 that accompanies an error in normal mode.
bool EsEnteroEntre1y999(double v) { return v >= 1 && v <= 999 && std::trunc(v) == v; }

// Every test leaves the provider as the program start left it.
class Proveedor : public ::testing::Test {
protected:
    void TearDown() override {
        // The context is held by address and belongs to the fixture, so the provider has to let go
        // of it before the fixture object is destroyed.
        AsignaContextoCalculoNomina(nullptr);
        AsignaModoVerificacion(false);
        AsignaTransaccionVariables(nullptr);
        LimpiaCacheVariables();
        // Fetching is what clears a pending error. One left behind would make the next test's
        // variables answer 0. The buffer needs the full agreed size, terminator included.
        char b[TIRQUEL_MAX_ERROR];
        DescUltimoError(b);
    }
    Evaluador ev;
};

TEST_F(Proveedor, RegisteredAtStartAndWithoutContextRecordsAnErrorAndAnswersZero) {
    // No test code registered anything: the provider's start-up did.
    EXPECT_EQ(ev.V("Jornada"), 0.0);
    EXPECT_EQ(ev.Error(), Ansi(kSinContexto));
    // The first fetch consumed the text, and the failed lookup recorded it a single time.
    EXPECT_EQ(ev.Error(), std::nullopt);
    EXPECT_EQ(ev.C("001"), 0.0);
    EXPECT_EQ(ev.Error(), Ansi(kSinContexto));
    EXPECT_EQ(ev.P("BONO_PUNTUALIDAD"), 0.0);
    EXPECT_EQ(ev.Error(), Ansi(kSinContexto));
}

TEST_F(Proveedor, UnknownVariableIsReportedOnceAndBlocksLookupsUntilFetched) {
    EXPECT_EQ(ev.V("NoExiste"), 0.0);
    // A pending error makes every variable answer 0, even a known one.
    EXPECT_EQ(ev.V("Jornada"), 0.0);
    // No context is assigned here, so a real lookup of Jornada would have replaced this text with
    // the missing-context error. That NoExiste is still named shows that the pending error stopped
    // the lookup before the context was needed.
    EXPECT_EQ(ev.Error(), "Variable inexistente: NoExiste");
    EXPECT_EQ(ev.Error(), std::nullopt);

    // Two errors in a row: only the second is delivered.
    ev.V("Primera");
    // An unknown name is still recorded while another error is pending, and it overwrites the
    // earlier text instead of queueing behind it.
    ev.V("Segunda");
    EXPECT_EQ(ev.Error(), "Variable inexistente: Segunda");
    EXPECT_EQ(ev.Error(), std::nullopt);

    // The letter ñ is not the "#" of the table; the name comes back as written.
    ev.V(Ansi("DiasTrabAño"));
    EXPECT_EQ(ev.Error(), Ansi("Variable inexistente: DiasTrabAño"));
}

TEST_F(Proveedor, LongErrorTextIsCutAtTheAgreedBufferSize) {
    std::string nombre(3000, 'x');
    ev.V(nombre);
    // The 64 extra bytes are a guard zone filled with 0x7f. The loop below finds any write past
    // the agreed size because a guard byte would have changed.
    std::vector<char> buffer(TIRQUEL_MAX_ERROR + 64, '\x7f');
    ASSERT_TRUE(ev.FHost.VarsNo_DescUltErr(buffer.data()));
    // The terminator takes one of the TIRQUEL_MAX_ERROR bytes, which leaves one less for text.
    std::string esperado = ("Variable inexistente: " + nombre).substr(0, TIRQUEL_MAX_ERROR - 1);
    EXPECT_EQ(std::string(buffer.data()), esperado);
    EXPECT_EQ(buffer[TIRQUEL_MAX_ERROR - 1], '\0');
    for (std::size_t i = TIRQUEL_MAX_ERROR; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '\x7f') << i;
    // A shortened text counts as delivered: the part cut off is not handed out by a later fetch.
    EXPECT_EQ(ev.Error(), std::nullopt);

    // A text of exactly the maximum fits whole.
    ev.V(std::string(TIRQUEL_MAX_ERROR - 1 - std::strlen("Variable inexistente: "), 'y'));
    std::optional<std::string> t = ev.Error();
    ASSERT_TRUE(t);
    // The prefix is 22 characters long, so a name of TIRQUEL_MAX_ERROR - 23 fills the buffer
    // exactly up to its terminator.
    EXPECT_EQ(t->size(), TIRQUEL_MAX_ERROR - 1u);
}

TEST_F(Proveedor, CheckModeAnswersWholeNumbersAndRecordsOnlyMissingNames) {
    AsignaModoVerificacion(true);
    // There is no context in this test either, yet no error appears: check mode looks at the name,
    // in any letter case, and does not need a calculation.
    for (const char* n : {"Jornada", "JORNADA", "sUbEmEnTmEs", "SalDiaAguinaldoVariable", "UMAAnt"}) {
        EXPECT_TRUE(EsEnteroEntre1y999(ev.V(n))) << n;
        EXPECT_EQ(ev.Error(), std::nullopt) << n;
    }
    EXPECT_TRUE(EsEnteroEntre1y999(ev.V("NoExiste")));
    // a pending error does not stop check mode from answering
    EXPECT_TRUE(EsEnteroEntre1y999(ev.V("Jornada")));
    EXPECT_EQ(ev.Error(), "Variable inexistente: NoExiste");
}

TEST(FnRandom, BoundsAndRange) {
    // Low is included and High is excluded, so equal bounds would leave an empty range. The
    // function answers the bound itself in that case.
    EXPECT_EQ(FnRandom(5, 5), 5.0);
    EXPECT_EQ(FnRandom(0, 0), 0.0);
    try {
        // 1000000 is refused as High, while 999999 is accepted below.
        FnRandom(1, 1000000);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Error en parámetro High de función FnRandom.");
    }
    double r = FnRandom(1, 999999);
    EXPECT_TRUE(r >= 1 && r < 999999 && std::trunc(r) == r);
    // Indexed by the drawn value. The range assertion runs before the write, so the index stays
    // within 1 to 999 and slot 0 remains false.
    bool vistos[1000] = {};
    for (int i = 0; i < 20000; ++i) {
        double v = FnRandom(1, 1000);
        ASSERT_TRUE(EsEnteroEntre1y999(v)) << v;
        vistos[static_cast<int>(v)] = true;
    }
    int distintos = 0;
    for (bool b : vistos) distintos += b;
    // There are 999 possible values and 20000 draws, about 20 for each, so practically all should
    // turn up. The limit of 900 leaves ample room for chance but catches a generator stuck on a
    // few values.
    EXPECT_GT(distintos, 900);
    for (int i = 0; i < 200; ++i) {
        double v = FnRandom(10, 12);
        ASSERT_TRUE(v == 10 || v == 11) << v;
    }
}

// ---- With the fixture company ----

class ProveedorEmpresa : public Proveedor {
protected:
    static void SetUpTestSuite() {
        // Built once and shared by the tests of this suite, so what one test commits is there for
        // the next. Changes made through Ejecuta are kept apart by the rollback in TearDown.
        dbs_ = std::make_unique<test::FbDatabases>(std::vector<std::filesystem::path>{
            test::SourceDir() / "tests" / "formulabridge" / "fixture" / "variables_empresa.sql"});
    }
    static void TearDownTestSuite() { dbs_.reset(); }

    static void Conecta(TbrlDADatabase& d) {
        d.SetDBName(dbs_->Company().string());
        d.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        d.Options().Charset = "ISO8859_1";
        d.Open();
    }

    void SetUp() override {
        Conecta(FDb);
        Conecta(FOtra);
        // Preferences stored by an earlier test, such as MESES_AGUI_VARIABLE = 3, could otherwise
        // be picked up by LeeDatos below.
        FOtra.ExecSQL("DELETE FROM REGISTRY");
        FTra.SetDefaultDatabase(&FDb);
        FTra.SetTPBMode(tpbDefault);
        // Read committed lets queries see what other transactions have committed since this one
        // started, and rec_version reads the last committed version of a row that is being
        // changed. With nowait a lock conflict fails at once instead of hanging the test.
        FTra.TRParams() = {"read_committed", "rec_version", "nowait"};
        FTra.StartTransaction();

        FReg.SetDataBase(&FDb);
        FPrefer.SetRegistry(&FReg);
        FPrefer.LeeDatos();

        FNomina.SetTransaction(&FTra);
        FNomina.LoadFromId(330, 0);
        FEmp.SetTransaction(&FTra);
        FEmp.LoadFromId(1);
        FCalc.SetTransaction(&FTra);
        FCalc.SetEmp(&FEmp);
        FCalc.SetPrefer(&FPrefer);
        FCalc.SetNominaActual(&FNomina);
        // Id 1 is the concept with key 001 and id 20 the one with key 100, the keys that the
        // concept tests ask for.
        for (int id : {1, 20}) {
            auto c = std::make_unique<TbrlConceptoNo>();
            c->SetTransaction(&FTra);
            c->LoadFromId(id);
            FConceptos.push_back(std::move(c));
        }
        FConceptos[0]->FCalculado = true;
        FConceptos[0]->FImporte = 3000.5;
        FConceptos[0]->FUnidades = 7;
        // Exempt and taxable parts add up to the amount: 100.25 + 2900.25 = 3000.5.
        FConceptos[0]->FImporteExento = 100.25;
        FConceptos[0]->FImporteGravable = 2900.25;
        FConceptos[0]->FImporteAhorroEmpresa = 12;
        // FCalculado is not set for this one, so its 77 must not show up in any answer.
        FConceptos[1]->FImporte = 77;  // not calculated yet

        FCtx.Nomina = &FNomina;
        FCtx.Empleado = &FEmp;
        FCtx.Preferencias = &FPrefer;
        FCtx.CalcVarios = &FCalc;
        FCtx.DiasTrab = 6;
        FCtx.HorasTrab = 48;
        FCtx.DiasVac = 1;
        FCtx.DiasCot = 6.5;
        FCtx.Faltas = 0.5;
        FCtx.DiasAusImss = 4;
        FCtx.DiasIncap = 2;
        FCtx.HorasExt = 3.5;
        FCtx.HorasEsp = 1.75;
        FCtx.BaseInfonavit = 4000;
        // The expected PagoEfectivoNom of 3940 matches this total less Reten and PagoEspecie: 5000
        // - 910 - 150.
        FCtx.TotalPercep = 5000;
        FCtx.PercepGrav = 4200;
        FCtx.PercepExen = 800;
        FCtx.Reten = 910;
        FCtx.PagoEspecie = 150;
        FCtx.RetenDed = 850;
        FCtx.CasAplicado = 33;
        FCtx.SeguroInfonavit = 15;
        FCtx.MontoCapturado = 123.45;
        // The context gets bare pointers. FConceptos keeps ownership and must hold the concepts as
        // long as the context is assigned.
        for (auto& c : FConceptos) FCtx.Conceptos.push_back(c.get());

        // As the driver of a calculation does.
        PreparaVariablesNomina();
        // Passed by address, so a test can change a field of FCtx afterwards and the provider sees
        // it without a new assignment.
        AsignaContextoCalculoNomina(&FCtx);
        LimpiaCacheVariables();
        AsignaTransaccionVariables(&FTra);
        AsignaModoVerificacion(false);
    }

    void TearDown() override {
        Proveedor::TearDown();
        // Runs after the provider has dropped the transaction, and undoes what the test changed
        // through Ejecuta.
        if (FTra.InTransaction()) FTra.Rollback();
    }

    // A change visible to the provider (its queries run in the same transaction).
    void Ejecuta(const std::string& sql) {
        TbrlDAQuery q;
        q.SetDatabase(&FDb);
        q.SetTransaction(&FTra);
        q.SQL().Add(sql);
        q.ExecQuery();
    }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    // Members are destroyed in reverse order of declaration, so the objects that work with FTra go
    // before it, and FTra goes before its database. Keep that order when adding members.
    TbrlDADatabase FDb, FOtra;
    TbrlDATransaction FTra;
    TbrlRegistry FReg;
    TbrlPreferEmpresaNO FPrefer{TDateTime::FromDate(2024, 3, 15)};
    TbrlNomina FNomina;
    TbrlEmpleado FEmp;
    TbrlCalcVariosNo FCalc;
    std::vector<std::unique_ptr<TbrlConceptoNo>> FConceptos;
    TbrlContextoCalculoNomina FCtx;
};

struct Caso {
    const char* Nombre;
    double Valor;
};

// Employee 1 in the payroll of 15/03/2024, every variable of the table.
const Caso kVariables[] = {
    {"Jornada", 8},
    {"DiasHrsPag", 7},
    {"DiasCotImss", 7},
    {"SalMin", 200},
    {"SalMinAnt", 180},  // the wage took effect on 1 January: the one of 31 December before
    {"SalMinZonaA", 248.93},
    {"PctjeInteg", 4.52},
    {"SalDia", 450},
    {"SalHora", 56.25},
    {"SalInteg", 470.34},
    {"SalIntegSinTope", 522.6},
    {"SalDiaAnt", 400},
    {"SalHoraAnt", 50},
    {"SalIntegAnt", 418.08},
    {"AntigEmp", 3.99},
    {"NumHijos", 2},
    {"DiasUltVac", 3},
    {"DiasTrabMes", 11},
    {"DiasVacMes", 3},
    {"HrsExtMes", 2},
    {"HrsEspMes", 0.25},
    {"FaltasMes", 1},
    {"IncapMes", 1},
    {"PercepGravMes", 7200},
    {"PercepExenMes", 230},
    {"RetenMes", 900},
    {"RetenDedMes", 865},
    {"DiasCotMes", 13},
    {"DiasAusMes", 2},
    {"CasAplMes", 115},
    {"SalNormMes", 6100},
    {"IsrRetMes", 710},
    {"ImssRetMes", 118},
    {"DiasTrabA#o", 22},
    {"DiasVacA#o", 6},
    {"HrsExtA#o", 5},
    {"HrsEspA#o", 1.25},
    {"FaltasA#o", 1},
    {"IncapA#o", 1},
    {"DiasCotA#o", 27},
    {"PercepGravA#o", 13900},
    {"PercepExenA#o", 480},
    {"RetenA#o", 1760},
    {"RetenDedA#o", 1685},
    {"BasePtuA#o", 14200},
    {"CasAplA#o", 230},
    {"SalNormA#o", 12000},
    {"IsrRetA#o", 1380},
    {"DiasTrabA#oAnt", 11},
    {"DiasVacA#oAnt", 3},
    {"FaltasA#oAnt", 1},
    {"IncapA#oAnt", 1},
    {"DiasCotA#oAnt", 14},
    {"PercepGravA#oAnt", 5800},
    {"PercepExenA#oAnt", 500},
    {"RetenA#oAnt", 780},
    {"RetenDedA#oAnt", 680},
    {"BasePtuA#oAnt", 6000},
    {"CasAplA#oAnt", 90},
    {"IsrRetA#oAnt", 580},
    {"DiasHrsTrabNom", 6},
    {"DiasTrabNom", 6},
    {"DiasVacNom", 1},
    {"DiasCotNom", 6.5},
    {"DiasPeriodoNom", 7},
    {"DiasAusImssNom", 4},
    {"HrsExtNom", 3.5},
    {"HrsEspNom", 1.75},
    {"FaltasNom", 0.5},
    {"IncapNom", 2},
    {"PercepGravNom", 4200},
    {"PercepExenNom", 800},
    {"RetenNom", 910},
    {"RetenDedNom", 850},
    {"PagoEspecieNom", 150},
    {"PagoEfectivoNom", 3940},
    {"BaseInfonavitNom", 4000},
    {"SeguroInfonavit", 15},
    {"MontoCapturado", 123.45},
    {"CasEntMes", 45},
    {"CasEntA#o", 75},
    {"CasEntA#oAnt", 27},
    {"CasAplNom", 33},
    {"SubemEntMes", 45},
    {"SubemEntA#o", 75},
    {"SubemEntA#oAnt", 27},
    {"SubemAplMes", 115},
    {"SubemAplA#o", 230},
    {"SubemAplA#oAnt", 90},
    {"SubemAplNom", 33},
    {"UMA", 108.57},
    {"UMAAnt", 103.74},
    {"FactorDescuento", 0.85},
    {"SalDiaAguinaldoVariable", 388.64},  // 17100 of bonus perceptions / 44 days in 12 months
};

TEST_F(ProveedorEmpresa, EveryVariableAnswersFromTheCompany) {
    // A row lost from the table fails here instead of silently narrowing the test.
    EXPECT_EQ(std::size(kVariables), 94u);
    for (const Caso& c : kVariables) {
        EXPECT_NEAR(ev.V(c.Nombre), c.Valor, 1e-9) << c.Nombre;
        // Fetching after each variable also keeps one failure from turning the following answers
        // into 0.
        EXPECT_EQ(ev.Error(), std::nullopt) << c.Nombre;
    }
    // Cached values answer the same the second time; names ignore letter case.
    for (const Caso& c : kVariables) EXPECT_NEAR(ev.V(os::ToLowerAscii(c.Nombre)), c.Valor, 1e-9) << c.Nombre;
    EXPECT_EQ(ev.Error(), std::nullopt);
}

TEST_F(ProveedorEmpresa, CachedVariablesKeepTheirValueUntilTheCacheReset) {
    EXPECT_EQ(ev.V("DiasTrabMes"), 11);
    EXPECT_EQ(ev.V("SalNormMes"), 6100);
    Ejecuta("UPDATE PAGOS_NOMINA SET DIAS_TRAB = DIAS_TRAB + 10 WHERE PAGO_NOMINA_ID = 3210");
    Ejecuta("UPDATE PAGOS_NOMINA_DET SET IMPORTE = IMPORTE + 1 WHERE PAGO_NOMINA_ID = 3210 AND CONCEPTO_NO_ID = 1");
    FCtx.DiasTrab = 5;
    // The 10 days and the 1 peso added above stay hidden until the reset, after which 11 becomes
    // 21 and 6100 becomes 6101.
    EXPECT_EQ(ev.V("DiasTrabMes"), 11);
    EXPECT_EQ(ev.V("SalNormMes"), 6100);
    EXPECT_EQ(ev.V("DiasTrabNom"), 5);  // read from the context each time
    LimpiaCacheVariables();
    EXPECT_EQ(ev.V("DiasTrabMes"), 21);
    EXPECT_EQ(ev.V("SalNormMes"), 6101);
    EXPECT_EQ(ev.Error(), std::nullopt);
}

TEST_F(ProveedorEmpresa, MissingConceptIdAnswersZeroAndIsLookedUpAgain) {
    // Relies on these ids not having been found yet: an id found earlier would be kept, even past
    // LimpiaCacheVariables, and the zeros expected below would not come.
    Ejecuta("UPDATE CONCEPTOS_NO SET ID_INTERNO = NULL WHERE CONCEPTO_NO_ID IN (7, 9)");
    EXPECT_EQ(ev.V("ImssRetMes"), 0);
    EXPECT_EQ(ev.V("CasEntMes"), 0);  // needs both ids
    EXPECT_EQ(ev.Error(), std::nullopt);
    Ejecuta("UPDATE CONCEPTOS_NO SET ID_INTERNO = '9' WHERE CONCEPTO_NO_ID = 9");
    Ejecuta("UPDATE CONCEPTOS_NO SET ID_INTERNO = '7' WHERE CONCEPTO_NO_ID = 7");
    // No cache reset happened since the 0 above, so a zero caused by a missing id is not stored as
    // the variable's value.
    EXPECT_EQ(ev.V("ImssRetMes"), 118);
    EXPECT_EQ(ev.V("SubemEntMes"), 45);
    // Once found, an id is kept (also across a cache reset).
    Ejecuta("UPDATE CONCEPTOS_NO SET ID_INTERNO = NULL WHERE CONCEPTO_NO_ID = 9");
    LimpiaCacheVariables();
    // The reset forces the amount to be worked out again, and it still comes to 118 because the id
    // found before is used although the column is now null.
    EXPECT_EQ(ev.V("ImssRetMes"), 118);
}

TEST_F(ProveedorEmpresa, SimulatedPayrollTakesTheEmployeesSalaries) {
    TbrlNomina simulada;
    simulada.SetTransaction(&FTra);
    simulada.SetFecha(TDateTime::FromDate(2024, 3, 15));
    simulada.SetFechaFinNom(TDateTime::FromDate(2024, 3, 15));
    // Id 0 with 1 as second argument gives a simulated payroll instead of a stored one, which the
    // assertion confirms. Its dates are set before this call.
    simulada.LoadFromId(0, 1);
    ASSERT_TRUE(simulada.NominaSimulada());
    // simulada is local and is gone before TearDown runs, so the provider must not be asked for
    // values once the test body ends.
    FCtx.Nomina = &simulada;
    LimpiaCacheVariables();
    // The figures follow from 500 a day: 500 / 8 hours = 62.5, and 500 x 1.0452 (PctjeInteg is
    // 4.52) = 522.6. The previous salary is 0 throughout.
    const Caso casos[] = {{"SalDia", 500},   {"SalHora", 62.5},   {"SalInteg", 522.6},
                          {"SalDiaAnt", 0},  {"SalHoraAnt", 0},   {"SalIntegAnt", 0}};
    for (const Caso& c : casos) EXPECT_NEAR(ev.V(c.Nombre), c.Valor, 1e-9) << c.Nombre;
    EXPECT_EQ(ev.Error(), std::nullopt);
}

TEST_F(ProveedorEmpresa, VariableBonusSalaryReadsThePreferencesAgain) {
    EXPECT_NEAR(ev.V("SalDiaAguinaldoVariable"), 388.64, 1e-9);
    // Another part of the program stores 3 months.
    TbrlPreferEmpresaNO otra(TDateTime::FromDate(2024, 3, 15));
    otra.SetRegistry(&FReg);
    otra.LeeDatos();
    otra.FieldByName("MESES_AGUI_VARIABLE")->SetAsInteger(3);
    // Saved through a separate object, so FPrefer, which the context points to, is not reloaded.
    // The new result below therefore comes from the stored preference.
    otra.EscribeDatos();
    LimpiaCacheVariables();
    // 14500 / 37 days from 15/12/2023
    EXPECT_NEAR(ev.V("SalDiaAguinaldoVariable"), 391.89, 1e-9);
    EXPECT_EQ(ev.Error(), std::nullopt);
}

TEST_F(ProveedorEmpresa, ConceptAmountsComeFromTheCalculation) {
    EXPECT_EQ(ev.C("001"), 3000.5);
    EXPECT_EQ(ev.C("100"), 0);  // not calculated yet
    EXPECT_EQ(ev.Error(), std::nullopt);
    EXPECT_EQ(ev.C("999"), 0);
    EXPECT_EQ(ev.Error(), "Concepto inexistente: 999");
    EXPECT_EQ(ev.Error(), std::nullopt);

    // Started at -1, a value that no expected result has, so an output left unwritten is noticed.
    double u = -1, a = -1, x = -1, g = -1, i = -1;
    // The outputs arrive in the order units, company savings, exempt, taxable and amount, as the
    // checks below show.
    EXPECT_TRUE(LeeImportesConcepto(FCtx, "001", u, a, x, g, i));
    EXPECT_EQ(u, 7);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(x, 100.25);
    EXPECT_EQ(g, 2900.25);
    EXPECT_EQ(i, 3000.5);
    EXPECT_TRUE(LeeImportesConcepto(FCtx, "100", u, a, x, g, i));
    // A known concept without a calculation returns true and sets the outputs to zero. Values left
    // over from the previous call would add up to 6020.
    EXPECT_EQ(u + a + x + g + i, 0);
    EXPECT_FALSE(LeeImportesConcepto(FCtx, "999", u, a, x, g, i));
    EXPECT_EQ(BuscaConcepto(FCtx, "01", 0), nullptr);  // keys compare exactly
    EXPECT_EQ(BuscaConcepto(FCtx, "100", 0), FConceptos[1].get());
}

TEST_F(ProveedorEmpresa, CustomFieldsAreMatchedByColumnNeverPutIntoTheQuery) {
    EXPECT_EQ(ev.P("BONO_PUNTUALIDAD"), 350.5);
    EXPECT_EQ(ev.P("bono_puntualidad"), 350.5);
    EXPECT_EQ(ev.P("FONDO_AHORRO"), 0);  // null
    EXPECT_EQ(ev.Error(), std::nullopt);
    for (const char* n : {"NO_EXISTE", "BONO_PUNTUALIDAD FROM EMPLEADOS --", "1 FROM RDB$DATABASE; DELETE FROM EMPLEADOS",
                          "BONO_PUNTUALIDAD\" FROM EMPLEADOS --", ""}) {
        // Text that contains SQL is treated as one long name that matches no column, so it ends
        // like NO_EXISTE, with the name repeated whole in the error. The empty name takes the same
        // path.
        EXPECT_EQ(ev.P(n), 0) << n;
        EXPECT_EQ(ev.Error(), Ansi("No se encontró el campo particular " + std::string(n) + ".")) << n;
    }
    EXPECT_EQ(FOtra.ExecSQL("SELECT COUNT(*) FROM EMPLEADOS").ToInt32(), 2);
    // A text field is no number: an error text, no exception reaches the evaluator.
    EXPECT_EQ(ev.P("TALLA"), 0);
    EXPECT_TRUE(ev.Error());

    // The employee is the context's, even before any variable was asked for it.
    ev.V("Jornada");
    TbrlEmpleado otro;
    otro.SetTransaction(&FTra);
    otro.LoadFromId(2);
    FCtx.Empleado = &otro;
    // Employee 1 would give 350.5, so the 0 shows that the switch took effect. A missing row
    // counts like a null field: zero and no error.
    EXPECT_EQ(ev.P("BONO_PUNTUALIDAD"), 0);  // no custom-field row
    EXPECT_EQ(ev.Error(), std::nullopt);
}

TEST_F(ProveedorEmpresa, CheckModeVerifiesNamesOnly) {
    AsignaModoVerificacion(true);
    AsignaContextoCalculoNomina(nullptr);  // nothing is read from a calculation

    // With no context assigned, FCtx.Conceptos cannot be the source, yet 001 is accepted and 999
    // is reported.
    EXPECT_TRUE(EsEnteroEntre1y999(ev.C("001")));
    EXPECT_EQ(ev.Error(), std::nullopt);
    EXPECT_TRUE(EsEnteroEntre1y999(ev.C("999")));
    EXPECT_EQ(ev.Error(), "Concepto inexistente: 999");

    EXPECT_TRUE(EsEnteroEntre1y999(ev.P("BONO_PUNTUALIDAD")));
    EXPECT_TRUE(EsEnteroEntre1y999(ev.P("FONDO_AHORRO")));
    EXPECT_EQ(ev.Error(), std::nullopt);
    // Check mode looks at the field's type rather than its content: FONDO_AHORRO passes although
    // it is null for employee 1, while this text field is reported.
    EXPECT_TRUE(EsEnteroEntre1y999(ev.P("TALLA")));
    EXPECT_EQ(ev.Error(), Ansi("El campo particular TALLA no es de tipo numérico"));
    EXPECT_TRUE(EsEnteroEntre1y999(ev.P("PESO")));  // a custom field of another kind of object
    // The wording differs from normal mode, which says "No se encontró el campo particular", so
    // the two modes need separate expectations.
    EXPECT_EQ(ev.Error(), "Campo particular inexistente: PESO");
    EXPECT_TRUE(EsEnteroEntre1y999(ev.P("X' OR '1'='1")));
    EXPECT_EQ(ev.Error(), "Campo particular inexistente: X' OR '1'='1");

    for (const Caso& c : kVariables) EXPECT_TRUE(EsEnteroEntre1y999(ev.V(c.Nombre))) << c.Nombre;
    // One fetch after the loop is enough, because in check mode a pending error neither stops
    // later answers nor disappears by itself.
    EXPECT_EQ(ev.Error(), std::nullopt);

    // Back to normal mode the values are real again.
    AsignaModoVerificacion(false);
    AsignaContextoCalculoNomina(&FCtx);
    // DiasTrabMes was also asked for in check mode just above and no cache reset followed, so 11
    // shows that the made-up answer was not kept.
    EXPECT_EQ(ev.V("DiasTrabMes"), 11);
}

TEST_F(ProveedorEmpresa, WithoutTransactionALookupRecordsAnError) {
    AsignaTransaccionVariables(nullptr);
    EXPECT_EQ(ev.V("Jornada"), 8);  // needs no query
    EXPECT_EQ(ev.V("DiasTrabMes"), 0);
    EXPECT_EQ(ev.Error(), Ansi("Error: La transacción no se ha asignado a las variables de nómina."));
    EXPECT_EQ(ev.P("BONO_PUNTUALIDAD"), 0);
    EXPECT_EQ(ev.Error(), Ansi("Error: La transacción no se ha asignado a las variables de nómina."));
    AsignaTransaccionVariables(&FTra);
    // The failed lookup left no 0 in the cache: once the transaction is back, the value is read
    // without a reset.
    EXPECT_EQ(ev.V("DiasTrabMes"), 11);
}

}  // namespace
