// The classes of the CFDI documents that read and write the company database: taxpayer
// loader, payroll withholding split, payment forms, CFDI version preferences, and the
// field collections kept in the settings registry.
#include <gtest/gtest.h>

#include <memory>

#include "cfdi/documents/CfdiFuncsBrl.h"
#include "cfdi/documents/ColeccionCamposBrl.h"
#include "cfdi/documents/ConfRetenCfdiPagosNoBrl.h"
#include "cfdi/documents/FormCobMgrBrl.h"
#include "cfdi/documents/FormaCobroDefaultMgrBrl.h"
#include "cfdi/documents/LoaderInfoContribuyenteLcoDBBrl.h"
#include "cfdi_test_util.h"
#include "common/DADatabaseBrl.h"
#include "common/RegistryBrl.h"
#include "payroll/MemTableBrl.h"
#include "support/FbFixture.h"

namespace brl {
namespace {

using namespace cfditest;

// Each test opens its own connection and transaction against a database shared by the whole suite.
// Rows written through Sql stay for the suite's later tests, so the tests first delete from the
// tables they fill.
class Documentos : public ::testing::Test {
protected:
    // googletest also calls this for the suites of the derived fixtures, so Retenciones and
    // FormasCobro each start from a database newly made from the script, though all of them use
    // the same static pointer.
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(
            std::vector{test::SourceDir() / "tests" / "payroll" / "fixture" / "empresa_nomina.sql"});
    }
    static void TearDownTestSuite() { dbs_.reset(); }

    void SetUp() override {
        FDb.SetDatabase(dbs_->Company().string());
        FDb.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        FDb.Open();
        // With read_committed the transaction sees rows that were committed before each statement,
        // including those the tests insert through FDb. With nowait a lock conflict fails at once
        // instead of hanging the run.
        FTr.TRParams() = {"read_committed", "rec_version", "nowait"};
        FTr.SetDefaultDatabase(&FDb);
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body early, with the transaction still open. It has to
        // end here, before FTr and FDb are destroyed.
        if (FTr.InTransaction()) FTr.Rollback();
    }
    void Sql(const std::string& s) { FDb.ExecSQL(s); }
    // Converts the single value a query returns to an integer, so it is meant for queries such as
    // SELECT COUNT(*).
    int Cuenta(const std::string& s) { return FDb.ExecSQL(s).ToInt32(); }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    TbrlDADatabase FDb;
    // Declared after FDb because it keeps a pointer to it: members are destroyed in reverse order,
    // so the transaction goes first.
    TbrlDATransaction FTr;
};

// Covers the three outcomes of a load: found, not found and failed. Not finding the taxpayer is no
// error; only a read that fails sets the error flag.
TEST_F(Documentos, TaxpayerLoader) {
    Sql("DELETE FROM RFCS_LCO");
    Sql("INSERT INTO RFCS_LCO VALUES ('EKU9003173C9', 'ESCUELA KEMPER URGATE', 'CP 86000', 'ACTIVO')");
    TbrlLoaderInfoContribuyenteLcoDB loader;
    loader.SetTransaccion(&FTr);
    FTr.StartTransaction();
    // The output arguments start with the opposite of the expected values, so the checks prove
    // that Cargar resets them.
    bool error = true;
    std::string desc = "x", texto = "x";
    TBrlInfoContribuyente& a = loader.Cargar("EKU9003173C9", error, desc, texto);
    EXPECT_FALSE(error);
    EXPECT_EQ(desc, "");
    EXPECT_EQ(a.NombreFiscal(), "ESCUELA KEMPER URGATE");
    EXPECT_EQ(a.DomicilioFiscal(), "CP 86000");
    EXPECT_EQ(a.EstatusVerificacion(), "ACTIVO");
    // The loader refills one object and returns a reference to it. After this call a also shows
    // the second taxpayer, so a caller that needs both must copy the first.
    TBrlInfoContribuyente& b = loader.Cargar("XAXX010101000", error, desc, texto);
    EXPECT_EQ(&a, &b);
    EXPECT_FALSE(error);
    EXPECT_EQ(b.RFC(), "XAXX010101000");
    EXPECT_EQ(b.NombreFiscal(), "");
    // A failure is reported, not raised; the earlier texts stay.
    loader.Cargar("EKU9003173C9", error, desc, texto);
    // A transaction with no database assigned makes the read fail. The load just before it puts
    // the school's data back, so there are earlier texts to find afterwards.
    TbrlDATransaction sinBase;
    loader.SetTransaccion(&sinBase);
    loader.Cargar("OTRO", error, desc, texto);
    EXPECT_TRUE(error);
    EXPECT_EQ(desc, "No fue posible cargar el registro en la tabla RFCS_LCO.");
    EXPECT_FALSE(texto.empty());
    // After a failure the object mixes the new RFC with the name of the previous taxpayer. Callers
    // have to look at the error flag before they use its fields.
    EXPECT_EQ(b.RFC(), "OTRO");
    EXPECT_EQ(b.NombreFiscal(), "ESCUELA KEMPER URGATE");
}

// Adds seven payroll concepts and a way to build payments from them. The expected totals treat
// concepts 9002 and 9007 as indemnities, 9001 as an ordinary perception and 9003 as the income
// tax.
class Retenciones : public Documentos {
protected:
    void SetUp() override {
        Documentos::SetUp();
        // Ids from 9000 up belong to these tests, so the script's own payroll rows stay as they
        // are. The payments go before the concepts their lines refer to.
        Sql("DELETE FROM DATOS_ADICIONALES WHERE NOM_TABLA = 'PAGOS_NOMINA'");
        Sql("DELETE FROM PAGOS_NOMINA WHERE PAGO_NOMINA_ID >= 9000");
        Sql("DELETE FROM CONCEPTOS_NO WHERE CONCEPTO_NO_ID >= 9000");
        const char* conceptos[] = {
            "9001, 'Sueldo', 'P', 'C9001', '001', NULL",   "9002, 'Indemnización', 'P', 'C9002', '25', NULL",
            "9003, 'ISR', 'R', 'C9003', NULL, '8'",        "9004, 'IMSS', 'R', 'C9004', NULL, '0'",
            "9005, 'Subsidio', 'P', 'C9005', NULL, '7'",   "9006, 'Otra', 'X', 'C9006', NULL, NULL",
            "9007, 'Prima', 'P', 'C9007', '22', NULL",
        };
        for (const char* c : conceptos)
            Sql(std::string("INSERT INTO CONCEPTOS_NO (CONCEPTO_NO_ID, NOMBRE, NATURALEZA, CLAVE, TIPO_SAT, ID_INTERNO) "
                            "VALUES (") + c + ")");
    }
    // Inserts a payment and its lines in the order given. A line's id is the payment id times ten
    // plus its position, so the second line of payment 9100 is 91002. More than ten lines would
    // run into the ids of the next payment number.
    void Pago(int id, double isrIndem, std::initializer_list<std::pair<int, double>> lineas) {
        Sql("INSERT INTO PAGOS_NOMINA (PAGO_NOMINA_ID, NOMINA_ID, EMPLEADO_ID, FECHA, ISR_INDEM) VALUES (" +
            std::to_string(id) + ", 122, 1, '2022-11-25', " + std::to_string(isrIndem) + ")");
        int n = 0;
        for (auto [concepto, importe] : lineas)
            Sql("INSERT INTO PAGOS_NOMINA_DET (PAGO_NOMINA_DET_ID, PAGO_NOMINA_ID, EMPLEADO_ID, CONCEPTO_NO_ID, FECHA, "
                "UNIDADES, IMPORTE) VALUES (" + std::to_string(id * 10 + ++n) + ", " + std::to_string(id) + ", 1, " +
                std::to_string(concepto) + ", '2022-11-25', 1, " + std::to_string(importe) + ")");
    }
    struct Fila {
        int id;
        double ord, indem;
        std::string nombre;
    };
    // Copies the rows in table order, because the tests also check which line comes first. It
    // leaves the table's cursor at the end.
    std::vector<Fila> Filas(TbrlMemTable& t) {
        std::vector<Fila> r;
        for (t.First(); !t.Eof(); t.Next())
            r.push_back({t.FieldByName("PAGO_NOMINA_DET_ID").AsInteger(), t.FieldByName("IMPORTE_ORD").AsFloat(),
                         t.FieldByName("IMPORTE_INDEM").AsFloat(), t.FieldByName("NOMBRE").AsString()});
        return r;
    }
};

TEST_F(Retenciones, WithoutIndemnitiesEverythingIsOrdinary) {
    Pago(9100, 0, {{9001, 1000}, {9003, 150}, {9004, 50}, {9006, 5}});
    TbrlConfRetenCfdiPagosNo c;
    c.SetTransaction(&FTr);
    FTr.StartTransaction();
    auto t = c.GetConceptosRetencionCFDI(9100);
    std::vector<Fila> f = Filas(*t);
    ASSERT_EQ(f.size(), 2u);  // the deduction that is neither 'P' nor 'R' is not listed
    EXPECT_EQ(f[0].id, 91002);
    EXPECT_DOUBLE_EQ(f[0].ord, 150);
    EXPECT_DOUBLE_EQ(f[0].indem, 0);
    EXPECT_DOUBLE_EQ(f[1].ord, 50);
    // 150 + 50 + 5: the line of nature 'X' is missing from the list but still counts in the total.
    EXPECT_DOUBLE_EQ(c.TotalRetenciones(), 205);
    EXPECT_DOUBLE_EQ(c.TotalPercepOrdinarias(), 1000);
    EXPECT_DOUBLE_EQ(c.TotalPercepIndemnizacion(), 0);
    EXPECT_DOUBLE_EQ(c.ImporteRetencionIndem(), 0);
}

TEST_F(Retenciones, WithholdingsBeyondOrdinaryPerceptionsGoToTheIndemnity) {
    // Of the 400 of income tax, 250 belong to the indemnity, which leaves 150 for the ordinary
    // side. Ordinary perceptions are only 100, so the tax line takes all of them and sends 50 +
    // 250 = 300 to the indemnity.
    Pago(9200, 250, {{9001, 100}, {9002, 1000}, {9003, 400}, {9004, 30}, {9005, -20}});
    TbrlConfRetenCfdiPagosNo c;
    c.SetTransaction(&FTr);
    FTr.StartTransaction();
    auto t = c.GetConceptosRetencionCFDI(9200);
    std::vector<Fila> f = Filas(*t);
    ASSERT_EQ(f.size(), 3u);
    // The income-tax line first; the indemnity tax stays on the indemnity side.
    EXPECT_EQ(f[0].nombre, "ISR");
    EXPECT_DOUBLE_EQ(f[0].ord, 100);
    EXPECT_DOUBLE_EQ(f[0].indem, 300);
    // The tax line has used up the 100 of ordinary perceptions, so this withholding goes whole to
    // the indemnity.
    EXPECT_DOUBLE_EQ(f[1].ord, 0);
    EXPECT_DOUBLE_EQ(f[1].indem, 30);
    // A perception with a negative amount is listed as a withholding with the sign changed: -20
    // becomes 20, under a name of its own.
    EXPECT_EQ(f[2].nombre, "Ajuste en SUBEM");
    EXPECT_DOUBLE_EQ(f[2].indem, 20);
    EXPECT_DOUBLE_EQ(c.TotalRetenciones(), 150 + 30 + 20 + 250);
    EXPECT_DOUBLE_EQ(c.TotalPercepOrdinarias(), 100);
    EXPECT_DOUBLE_EQ(c.TotalPercepIndemnizacion(), 1000);
    // The indemnity column adds up to 300 + 30 + 20 = 350. With the 100 on the ordinary side it
    // gives the total of 450.
    EXPECT_DOUBLE_EQ(c.ImporteRetencionIndem(), 350);
}

TEST_F(Retenciones, ReferenceAmountKeepsTheIncomeTaxOrdinary) {
    Pago(9300, 250, {{9001, 1000}, {9007, 500}, {9003, 400}, {9003, -10}});
    // This row carries the reference amount for payment 9300. It equals the tax line of 400, and
    // the 250 of ISR_INDEM is then not taken out of that line: the total is 400 + 250, where the
    // test above had 150 + 250.
    Sql("INSERT INTO DATOS_ADICIONALES (DATOS_ADICIONALES_ID, NOM_TABLA, ELEM_ID, TIPO_REG, CLAVE) "
        "VALUES (-1, 'PAGOS_NOMINA', 9300, '3', '400')");
    TbrlConfRetenCfdiPagosNo c;
    c.SetTransaction(&FTr);
    // Giving the payment id is enough here: the first total that is read triggers the calculation,
    // which needs the transaction already started.
    c.SetPagoNominaId(9300);
    FTr.StartTransaction();
    // Read on a fresh object: computed without the caller seeing the table.
    EXPECT_DOUBLE_EQ(c.TotalRetenciones(), 400 + 250);
    // The negative income-tax line counts as an ordinary perception.
    EXPECT_DOUBLE_EQ(c.TotalPercepOrdinarias(), 1010);
    // Only concept 9007 counts as an indemnity here, and with the reference amount none of the
    // withholdings is charged to it.
    EXPECT_DOUBLE_EQ(c.TotalPercepIndemnizacion(), 500);
    EXPECT_DOUBLE_EQ(c.ImporteRetencionIndem(), 0);
    TbrlConfRetenCfdiPagosNo nuevo;
    // Without a payment there is nothing to calculate from, and the object raises an error instead
    // of returning a zero that could pass for a real total.
    EsperaError([&] { nuevo.TotalRetenciones(); },
                "Error en TbrlConfRetenCfdiPagosNo: no se han calculado los importes");
}

// Fills both catalogues of payment forms: FORMAS_COBRO_CC with ids 1 to 4 and FORMAS_COBRO with
// ids 10 to 12. The ids do not overlap, so the id in a result tells which catalogue it came from.
class FormasCobro : public Documentos {
protected:
    void SetUp() override {
        Documentos::SetUp();
        for (const char* t : {"FORMAS_COBRO", "FORMAS_COBRO_CC", "FORMAS_COBRO_DOCTOS", "FORMAS_COBRO_CLIENTES",
                              "DOCTOS_PV", "DOCTOS_PV_COBROS", "DOCTOS_ENTRE_SIS", "DOCTOS_CC", "IMPORTES_DOCTOS_CC"})
            Sql(std::string("DELETE FROM ") + t);
        Sql("INSERT INTO FORMAS_COBRO_CC (FORMA_COBRO_CC_ID, NOMBRE, CLAVE_FISCAL, REGISTRA_INFO_BAN, OCULTO) VALUES (1, 'Efectivo', '01', 'N', 'N')");
        Sql("INSERT INTO FORMAS_COBRO_CC (FORMA_COBRO_CC_ID, NOMBRE, CLAVE_FISCAL, REGISTRA_INFO_BAN, OCULTO) VALUES (2, 'Transferencia', '03', 'S', 'N')");
        // The blank fiscal key is a case of its own: the form is then shown by its name alone.
        Sql("INSERT INTO FORMAS_COBRO_CC (FORMA_COBRO_CC_ID, NOMBRE, CLAVE_FISCAL, REGISTRA_INFO_BAN, OCULTO) VALUES (3, 'Otra', ' ', 'N', 'N')");
        Sql("INSERT INTO FORMAS_COBRO_CC (FORMA_COBRO_CC_ID, NOMBRE, CLAVE_FISCAL, REGISTRA_INFO_BAN, OCULTO) VALUES (4, 'Oculta', '99', 'N', 'S')");
        Sql("INSERT INTO FORMAS_COBRO (FORMA_COBRO_ID, NOMBRE, TIPO, CLAVE_FISCAL, OCULTO) VALUES (10, 'Efectivo PV', 'E', '01', 'N')");
        // Type 'R' marks a credit sale. A ticket paid with this form sets the credit flag and adds
        // no row to the result.
        Sql("INSERT INTO FORMAS_COBRO (FORMA_COBRO_ID, NOMBRE, TIPO, CLAVE_FISCAL, OCULTO) VALUES (11, 'Crédito', 'R', '99', 'N')");
        Sql("INSERT INTO FORMAS_COBRO (FORMA_COBRO_ID, NOMBRE, TIPO, CLAVE_FISCAL, OCULTO) VALUES (12, 'Tarjeta', 'T', '04', 'N')");
        FMgr.SetTransaction(&FTr);
        // The rows are stored under 'DOCTOS_VE', so the manager has to find them whatever the case
        // of the name it is given.
        FMgr.SetNomTablaDoctos("doctos_ve");
        FMgr.SetClaveSistema("VE");
    }
    // Builds the list of tickets as a one-column memory table. The caller owns it and must keep it
    // alive during the call that receives it by reference.
    std::unique_ptr<TbrlMemTable> Tickets(std::initializer_list<int> ids) {
        auto t = std::make_unique<TbrlMemTable>();
        t->AddFieldDef("DOCTO_PV_ID", memtable::FieldType::Integer);
        t->Open();
        for (int id : ids) t->AppendRecord({memtable::Value(id)});
        return t;
    }
    // Type 'C' is money received and 'A' is change given back. The insert names no columns, so the
    // values must follow the column order of the table.
    void Cobro(int id, int ticket, int forma, const char* tipo, double importe) {
        Sql("INSERT INTO DOCTOS_PV_COBROS VALUES (" + std::to_string(id) + ", " + std::to_string(ticket) + ", " +
            std::to_string(forma) + ", '" + tipo + "', " + std::to_string(importe) + ", 1)");
    }
    TbrlFormCobMgr FMgr;
    std::string FDesc, FTexto;
};

TEST_F(FormasCobro, LoadedFormsAsText) {
    FTr.StartTransaction();
    ASSERT_TRUE(FMgr.CargaFormasCob(500, FDesc, FTexto)) << FTexto;
    EXPECT_EQ(FMgr.FormasCobToString(), "No aplica");
    // The transaction is closed before the rows are added, and a new one reads them; the second
    // load must replace the empty result of the first.
    FTr.Commit();
    Sql("INSERT INTO FORMAS_COBRO_DOCTOS VALUES (-1, 'DOCTOS_VE', 500, 1, 'ref', 'CC', 100)");
    Sql("INSERT INTO FORMAS_COBRO_DOCTOS VALUES (-1, 'DOCTOS_VE', 500, 3, NULL, 'CC', 50)");
    Sql("INSERT INTO FORMAS_COBRO_DOCTOS VALUES (-1, 'DOCTOS_VE', 500, 12, NULL, 'PV', 5)");
    FTr.StartTransaction();
    ASSERT_TRUE(FMgr.CargaFormasCob(500, FDesc, FTexto)) << FTexto;
    // The third row is marked 'PV', so id 12 is looked up in the other catalogue. Each form shows
    // as key and name, in the order stored.
    EXPECT_EQ(FMgr.FormasCobToString(), "01 Efectivo, Otra, 04 Tarjeta");
    EXPECT_EQ(FMgr.DtstFormasCob().RecordCount(), 3);

    // Turning a text into forms needs no transaction or database. The text is split at the commas
    // and joined again with a comma and a blank.
    TbrlFormCobMgr texto;
    EXPECT_EQ(texto.FormasCobToString("No identificado", ""), "No identificado");
    EXPECT_EQ(texto.FormasCobToString("Efectivo,Cheque", ""), "Efectivo, Cheque");
}

TEST_F(FormasCobro, TicketsGiveTheirForms) {
    Sql("INSERT INTO DOCTOS_PV (DOCTO_PV_ID, TIPO_DOCTO, IMPORTE_NETO) VALUES (700, 'V', 500)");
    Cobro(1, 700, 10, "C", 500);
    Cobro(2, 700, 10, "A", 20);  // change given back
    Cobro(3, 700, 12, "C", 100);
    Cobro(4, 701, 12, "C", 100);
    Cobro(5, 701, 11, "C", 50);  // a credit sale
    FTr.StartTransaction();
    // Form 10 gives 500, since the 20 of change is not subtracted in this call, and form 12 gives
    // 100 + 100 = 200 over both tickets. Ticket 701 has no row in DOCTOS_PV, yet its payments
    // count.
    auto tickets = Tickets({700, 701});
    bool credito = false;
    FMgr.GetFormasCobVtasMostrador(5, *tickets, credito, false);
    EXPECT_TRUE(credito);
    // A reference to the manager's own table, not a copy: the later call for a single ticket
    // refills it, and t shows the new rows.
    TbrlMemTable& t = FMgr.DtstFormasCob();
    ASSERT_EQ(t.RecordCount(), 2);
    t.First();
    EXPECT_EQ(t.FieldByName("FORMA_COBRO_ID").AsInteger(), 10);  // largest amount first
    EXPECT_DOUBLE_EQ(t.FieldByName("IMPORTE").AsFloat(), 500);
    t.Next();
    EXPECT_EQ(t.FieldByName("FORMA_COBRO_ID").AsInteger(), 12);
    EXPECT_DOUBLE_EQ(t.FieldByName("IMPORTE").AsFloat(), 200);

    // The predominant form, cash less the change.
    auto uno = Tickets({700});
    // For ticket 700 cash is worth 500 - 20 = 480 against 100 by card, so one row is left, the
    // cash one.
    FMgr.GetFormaCobVtasMostrador(*uno, true);
    ASSERT_EQ(t.RecordCount(), 1);
    t.First();
    EXPECT_EQ(t.FieldByName("FORMA_COBRO_ID").AsInteger(), 10);
    EXPECT_DOUBLE_EQ(t.FieldByName("IMPORTE").AsFloat(), 480);
}

TEST_F(FormasCobro, SavedFormsAndCustomerHistory) {
    FTr.StartTransaction();
    ASSERT_TRUE(FMgr.CargaFormasCob(600, FDesc, FTexto));
    FMgr.FormasCobToString("Efectivo", "");  // a row derived from a text ('N')
    FTr.Commit();
    Sql("INSERT INTO FORMAS_COBRO_DOCTOS VALUES (-1, 'DOCTOS_VE', 600, 2, 'CLABE', NULL, 75.5)");
    FTr.StartTransaction();
    ASSERT_TRUE(FMgr.CargaFormasCob(600, FDesc, FTexto));
    // Saves the forms loaded from document 600 under document 601 and, in the same call, brings
    // the history of customer 5 up to date.
    ASSERT_TRUE(FMgr.GuardaFormasCob(601, 5, true, FDesc, FTexto)) << FTexto;
    FTr.Commit();
    // The source row has no system for its form; the saved one has 'CC'. Reference and amount pass
    // unchanged.
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM FORMAS_COBRO_DOCTOS WHERE DOCTO_ID = 601 AND CLAVE_SIS_FORMA_COB = 'CC' "
                     "AND FORMA_COBRO_ID = 2 AND REFERENCIA = 'CLABE' AND IMPORTE = 75.5"),
              1);
    // The system "VE" keeps its history as "CC"; the loaded form becomes the last used.
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM FORMAS_COBRO_CLIENTES WHERE CLIENTE_ID = 5 AND CLAVE_SISTEMA = 'CC' "
                     "AND FORMA_COBRO_ID = 2 AND ULT_UTILIZADA = 'S'"),
              1);
    FTr.StartTransaction();
    FMgr.GetUltimasFormasCobCliente(5);
    EXPECT_EQ(FMgr.FormasCobToString(), "03 Transferencia");
    FTr.Commit();

    // The history works on the database and not on FTr, so FTr is committed before it writes to
    // the same table.
    TbrlFormaCobroDefaultMgr historial;
    historial.SetDatabase(&FDb);
    EXPECT_TRUE(historial.ActualizarDatosFormaCobro(5, 4, 1, "VE", "123", true));
    EXPECT_TRUE(historial.ActualizarDatosFormaCobro(5, 10, "PV", true));
    std::vector<std::string> formas;
    EXPECT_TRUE(historial.GetDefaultFormaCobro(5, "CC", formas));
    // Forms 2 and 4 are both marked as last used under 'CC': the second update did not unmark the
    // first. The entry for 'PV' is kept apart and not counted.
    EXPECT_EQ(formas.size(), 2u);
    FTr.StartTransaction();
    FMgr.GetUltimasFormasCobCliente(5);  // the hidden form is left out
    EXPECT_EQ(FMgr.DtstFormasCob().RecordCount(), 1);
    FTr.Commit();
    // A system that is not known, such as 'XX', acts on the 'CC' history. Its marks are cleared
    // and those of 'PV' stay.
    EXPECT_TRUE(historial.LimpiaUltUtilizada(5, "XX"));
    EXPECT_FALSE(historial.GetDefaultFormaCobro(5, "CC", formas));
    EXPECT_TRUE(historial.GetDefaultFormaCobro(5, "PV", formas));
    // The key comes back as written, not in upper case; a different system such as "VE" is
    // replaced by "CC".
    EXPECT_EQ(TbrlFormaCobroDefaultMgr::ClaveSistemaHistorial("cc"), "cc");
    EXPECT_EQ(TbrlFormaCobroDefaultMgr::ClaveSistemaHistorial("VE"), "CC");
}

// These transactions belong to the manager's memory table, so FTr is never started. The refused
// second start leaves the first one open, and Rollback then removes the row added since.
TEST_F(FormasCobro, TableTransactionsOneLevel) {
    FMgr.StartTransaction();
    EsperaError([&] { FMgr.StartTransaction(); },
                "Error en TbrlFormCobMgr.StartTransaction: Ya se tiene una transacción en proceso.");
    FMgr.FormasCobToString("Efectivo", "");
    FMgr.Rollback();
    EXPECT_TRUE(FMgr.DtstFormasCob().IsEmpty());
}

// The settings form a tree: node 500 hangs from the root, and the two values hang from it by
// PADRE_ID. The customer list is read from VALOR_MEMO, the version from VALOR.
TEST_F(Documentos, CfdiVersionPreferences) {
    Sql("DELETE FROM REGISTRY");
    Sql("DELETE FROM DOCTOS_CC");
    Sql("INSERT INTO REGISTRY (ELEMENTO_ID, NOMBRE, TIPO, PADRE_ID) VALUES (500, 'PreferenciasEmpresa', 'L', 0)");
    Sql("INSERT INTO REGISTRY (ELEMENTO_ID, NOMBRE, TIPO, PADRE_ID, VALOR) VALUES (501, 'VERSION_CFDI', 'V', 500, "
        "'3.3')");
    Sql("INSERT INTO REGISTRY (ELEMENTO_ID, NOMBRE, TIPO, PADRE_ID, VALOR_MEMO) VALUES (502, 'LISTA_CLIENTES_CFDI', "
        "'V', 500, '1,2, 3')");
    Sql("INSERT INTO DOCTOS_CC (DOCTO_CC_ID, SISTEMA_ORIGEN, METODO_PAGO_SAT) VALUES (800, 'CC', 'PUE')");
    Sql("INSERT INTO DOCTOS_CC (DOCTO_CC_ID, SISTEMA_ORIGEN, METODO_PAGO_SAT) VALUES (801, 'CC', NULL)");
    TbrlCfdiFuncs f(&FDb);
    f.LeeDatosPreferEmp();
    EXPECT_TRUE(f.PreferenciasLeidas());
    EXPECT_EQ(f.VersionCfdiPrefer(), "3.3");
    // The list is cut at the commas only, so the blank before the 3 stays in the item.
    EXPECT_EQ(f.LstClientesId(), (std::vector<std::string>{"1", "2", " 3"}));
    std::string desc = "x";
    // Customer 2 is on the list and gets the version that is not the company's preferred one: 4.0
    // where the company has 3.3.
    EXPECT_EQ(f.GetVersionCfdiCliente(2, desc), "4.0");
    EXPECT_EQ(desc, "");
    for (const char* v : {"3.3", "4.0"}) EXPECT_TRUE(TbrlCfdiFuncs::AplicaVersionCFDI(v));
    for (const char* v : {"3.2", "4.00", ""}) EXPECT_FALSE(TbrlCfdiFuncs::AplicaVersionCFDI(v));
    // A document with a SAT payment method counts as CFDI 3.3; one with a null method, or one that
    // does not exist, does not.
    EXPECT_TRUE(f.EsCfdi33("CC", "DOCTOS_CC", 800));
    EXPECT_FALSE(f.EsCfdi33("CC", "DOCTOS_CC", 801));
    EXPECT_FALSE(f.EsCfdi33("CC", "DOCTOS_CC", 999));
    EXPECT_THROW(f.EsCfdi33("VE", "DOCTOS_VE", 1), std::runtime_error);
}

// Saves a collection, reads it into a second one with the same fields, deletes the key and shows
// that a third one then keeps its own values.
TEST_F(Documentos, FieldCollectionInTheRegistry) {
    Sql("DELETE FROM REGISTRY");
    TbrlRegistry reg;
    reg.SetDataBase(&FDb);
    auto crea = [](TbrlColeccionCampos& c) {
        for (auto [n, t] : {std::pair{"RFC", "S"}, {"FECHA", "F"}, {"NUM", "I"}}) {
            auto campo = std::make_unique<TbrlCampo>();
            campo->SetNombre(n);
            campo->SetTipo(t);
            // The date field gets its text format here, the same for every collection, so a date
            // written by one is read back equal by another.
            if (*t == 'F') campo->SetFormatoFecha("AAAAMMDD");
            c.AddCampo(std::move(campo));
        }
    };
    TbrlColeccionCampos a;
    crea(a);
    a.SetRegistry(&reg);
    // Both the registry and the key must be assigned before saving. With only the registry set,
    // Guardar raises an error.
    EsperaError([&] { a.Guardar(); }, "Error en TbrlColeccionCampos.Guardar: No se ha asignado la llave del Registry.");
    a.SetLlave("\\Addendas\\Cliente1");
    a.GetCampo("RFC")->SetStringValue("AAA010101AAA");
    a.GetCampo("FECHA")->SetAsDate(TDateTime::FromDate(2024, 5, 6));
    a.Guardar();
    TbrlColeccionCampos b;
    crea(b);
    b.SetRegistry(&reg);
    b.SetLlave("\\Addendas\\Cliente1");
    b.GetCampo("NUM")->SetStringValue("7");  // no stored value: cleared
    // The key exists, so each field takes its stored value and the one without a value is emptied.
    // This differs from a missing key, which leaves the fields alone.
    b.Recuperar();
    EXPECT_EQ(b.GetCampo("RFC")->StringValue(), "AAA010101AAA");
    EXPECT_EQ(b.GetCampo("FECHA")->AsDate().Serial(), TDateTime::FromDate(2024, 5, 6).Serial());
    EXPECT_EQ(b.GetCampo("NUM")->StringValue(), "");
    b.Eliminar();
    TbrlColeccionCampos c;
    crea(c);
    c.SetRegistry(&reg);
    c.SetLlave("\\Addendas\\Cliente1");
    c.GetCampo("RFC")->SetStringValue("sigue");
    c.Recuperar();  // a missing key changes nothing
    EXPECT_EQ(c.GetCampo("RFC")->StringValue(), "sigue");
}

}  // namespace
}  // namespace brl
