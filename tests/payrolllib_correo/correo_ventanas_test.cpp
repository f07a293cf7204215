// The e-mail windows without a display, against a real SMTP server on loopback and the
// embedded databases: bodies and document data, the sending window for one and for
// several documents, the attachments dialog and the mail-account dialog.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "common/AjustesCorreoBrl.h"
#include "common/CuentaCorreoBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/RegistryBrl.h"
#include "common/XmlRegistryBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/print/ImpFormasTmpltVentana.h"
#include "payrolllib/correo/CuerposEmailsBrl.h"
#include "payrolllib/correo/DatosDoctoEmailBrl.h"
#include "payrolllib/correo/DlgAdjuntarArchivosEmail.h"
#include "payrolllib/correo/DlgCapturaCuentasCorreoFrm.h"
#include "payrolllib/correo/EmailDoctosTmpltFrm.h"
#include "payrolllib/correo/ProgresoEmailFrm.h"
#include "platform/memtable/MemTable.h"
#include "platform/os/ChildProcess.h"
#include "platform/report/Repository.h"
#include "platform/ui/MessageService.h"
#include "support/FbFixture.h"
#include "support/FbServer.h"
#include "common/DAStoredProcBrl.h"
#include "common/ui/AutorizarFrm.h"
#include "common/ui/ChecadorSeguridadBrl.h"
#include "support/SmtpSink.h"
#include "support/test_env.h"
#include "../common/ui/QtTestApp.h"

using namespace brl;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Doubles as the login the sink accepts and as DIR_CORREO of account 1, so the tests also look for
// this address in the From header of the mails.
const char* kUsuarioSmtp = "nomina@empresa.test";
// Holds a symbol, a non-ASCII letter and a space, so the password has to survive enciphering,
// deciphering and the SMTP login with characters that break careless encoding.
const char* kClaveSmtp = "Cl@ve-Ñ 1";
// One body covers the conversions a mail needs: a CR LF that must become a line break in the HTML,
// and angle brackets, an ampersand and quotes that must be escaped there, next to accented text.
const char* kCuerpo = "Estimado cliente:\r\nLe enviamos su recibo <adjunto> & \"más\".";

// The join with BOOKMARKS_REPORTES limits the receipt to the documents bookmarked under the
// REPORTE_ID of the run. A bookmark left behind by another document under the same id would put
// that document in this PDF too.
const char* kRecibo = R"(<report name="Recibo"><page paper="Carta"/>
  <pipeline name="Doctos"><sql>SELECT D.* FROM DOCTOS_EMAIL_PRUEBA D JOIN BOOKMARKS_REPORTES B ON B.OBJETO_ID = D.DOCTO_ID
     WHERE B.REPORTE_ID = :REPORTE_ID ORDER BY D.DOCTO_ID</sql><search name="Reporte_id" param="REPORTE_ID"/></pipeline>
  <data pipeline="Doctos"><detail height="20"><label x="0" y="0" w="30" h="5">RECIBO DE</label>
    <field x="30" y="0" w="80" h="5" pipeline="Doctos" field="NOMBRE"/></detail></data>
</report>)";

// The receipt of each document with its folio; the code stops the output of document 2.
const char* kReciboFalla = R"(<report name="Recibo que falla"><page paper="Carta"/>
  <pipeline name="Doctos"><sql>SELECT D.* FROM DOCTOS_EMAIL_PRUEBA D JOIN BOOKMARKS_REPORTES B ON B.OBJETO_ID = D.DOCTO_ID
     WHERE B.REPORTE_ID = :REPORTE_ID ORDER BY D.DOCTO_ID</sql><search name="Reporte_id" param="REPORTE_ID"/></pipeline>
  <data pipeline="Doctos"><detail height="20"
      before-print="if tonumber(Campo('Doctos', 'DOCTO_ID')) == 2 then error('sin salida para este recibo') end">
    <label x="0" y="0" w="30" h="5">RECIBO</label>
    <field x="30" y="0" w="40" h="5" pipeline="Doctos" field="FOLIO"/></detail></data>
</report>)";

// The ASSERT returns from this helper alone: a picture that can't be saved marks the test as
// failed, but the calling test goes on with its next line.
void Png(QWidget& w, const std::string& nombre) {
    const auto png = test::BinaryDir() / "screenshots" / nombre;
    fs::create_directories(png.parent_path());
    ASSERT_TRUE(w.grab().save(QString::fromStdString(png.string())));
}

// A window of receipts: PDF and XML options, documents read from the test table.
class VentanaRecibos : public TEmailDoctosTmpltForm {
public:
    // The base class receives the table and its key column, and the constructor keeps its own
    // reference to the company database because CargaDatosDocto opens a separate transaction on
    // it. The two option lists pair the same characters, '1' for PDF and '2' for XML, with the
    // one-document boxes (U) and the several-documents boxes (V).
    VentanaRecibos(TbrlDADatabase& empresa, TbrlDATransaction& trns, TbrlDADatabase& config, TbrlRegistry& reg)
        : TEmailDoctosTmpltForm(nullptr, empresa, trns, config, "DOCTOS_EMAIL_PRUEBA", "DOCTO_ID", "Envío de recibos"),
          empresa_(empresa) {
        SetSistema("RP");
        // Written with a hyphen and a space on purpose: the attachment names are expected to start
        // with AAA010101AAA, with both removed.
        SetRfcEmpresa("AAA-010101 AAA");
        SetRegistry(&reg);
        // This name comes back in three checked places: the settings key under "Empresa 1", the
        // cancellation message and the short description of a logged authorisation. Changing it
        // means changing those expectations.
        FNombreElemento = "Recibos de prueba";
        // Has to match the pipeline name "Doctos" used in both receipt layouts.
        FNombreFuenteDatos = "Doctos";
        FLstOpcionesFmto = {{'1', chbxPdfU}, {'2', chbxXmlU}};
        FLstOpcionesFmtoDef = {{'1', chbxPdfV}, {'2', chbxXmlV}};
    }
    bool esCfd = true;
    std::string derechoEmail, derechoForma;
    int cancelaTras = 0;  // the user presses "Cancelar" after this many documents
    bool modal = false;   // shown as the program shows it, waiting for the user
    // Unless modal is set, the window is shown and control returns at once, so ShowReporte comes
    // back and the test can work the widgets itself. The real wait would block the test until
    // somebody closed the window.
    int MuestraModal() override {
        if (modal) return TEmailDoctosTmpltForm::MuestraModal();
        show();
        return 0;
    }

protected:
    // Hooks the progress text to imitate a user pressing the button in the middle of a send. The
    // base runs first, so the progress window already shows the document when the click arrives.
    void MuestraDoctoProgreso(const std::string& Texto) override {
        TEmailDoctosTmpltForm::MuestraDoctoProgreso(Texto);
        // Zero short-circuits, so a window without a cancel count is left alone. With cancelaTras
        // = 1 the first call brings it to 0 and clicks; later calls find 0 and do nothing. The
        // cast yields null when there is no progress window or it has no cancel button.
        if (cancelaTras && --cancelaTras == 0)
            if (auto* c = dynamic_cast<TProgresoEmailCancelaForm*>(ProgresoEmailForm())) c->btnCancelar->click();
    }
    // Gives the window the statement that marks a document as sent. The tests read its effect
    // back, ENVIADO through Enviados() and EMAIL_ENVIO with direct queries, so the parameters must
    // keep going to these columns.
    void GetSqlDoctoEnviado(std::string& SQL) override {
        SQL = "UPDATE DOCTOS_EMAIL_PRUEBA SET ENVIADO = :ENVIADO, FECHA_HORA_ENVIO = :FECHA_HORA_ENVIO,\n"
              "EMAIL_ENVIO = :EMAIL_ENVIO WHERE DOCTO_ID = :DOCTO_ID";
    }
    // Fills the shared FDatosDoctoEmail from the row of the document and returns false when there
    // is none, which the window reports as a document it can't open. The members set by the test
    // (esCfd and the two rights) are copied here, so they must be assigned before ShowReporte.
    bool CargaDatosDocto(int DoctoId) override {
        TbrlDATransaction t;
        t.SetDefaultDatabase(&empresa_);
        // Read committed with record versions sees the latest committed row even while another
        // transaction is changing it, and nowait gives an error instead of blocking on a lock.
        t.TRParams() = {"read_committed", "rec_version", "nowait"};
        TbrlDAQuery q;
        q.SetTransaction(&t);
        q.SQL().SetText("SELECT * FROM DOCTOS_EMAIL_PRUEBA WHERE DOCTO_ID = :ID");
        q.ParamByName("ID").SetValue(db::Value(DoctoId));
        q.Open();
        if (q.Eof()) return false;
        TBrlDatosDoctoEmail& d = *FDatosDoctoEmail;
        d.DoctoId = DoctoId;
        d.SetFolio(q.FieldByName("FOLIO").AsString());
        d.Fecha = LeeCampoFecha(q.FieldByName("FECHA"));
        d.NombreDestinatario = q.FieldByName("NOMBRE").AsString();
        // The column may hold a bare address, as in document 2, or "name|address", as in document
        // 1. It is passed on unsplit.
        d.SetEmail(q.FieldByName("EMAIL").AsString());
        d.Enviado = q.FieldByName("ENVIADO").AsString() == "S";
        d.DescTipoDocto = "Recibo";
        // The same key under which SetUp stores kCuerpo; with another key the window would open
        // with a different or empty body.
        d.ClaveCuerpoEmail = "RECIBO";
        d.EsCfd = esCfd;
        d.ClaveDerechoModifEmail = derechoEmail;
        d.ClaveDerechoModifForma = derechoForma;
        d.NombreElemento = "Recibos de prueba";
        return true;
    }

private:
    // A reference, not a copy: the database must outlive the window. The fixture's empresa_ does,
    // since the windows are locals of the test bodies.
    TbrlDADatabase& empresa_;
};

// The print-forms window, shown without waiting.
class VentanaFormas : public TImpFormasTmpltVentana {
public:
    // The printer list is given here with a single invented name, so the window has something to
    // offer without asking the machine for its printers.
    VentanaFormas(TbrlDADatabase& empresa, TbrlDATransaction& trns, TbrlDADatabase& config)
        : TImpFormasTmpltVentana(empresa, trns, config, "DOCTOS_EMAIL_PRUEBA", "DOCTO_ID", "Forma de recibos",
                                 {"Impresora de prueba"}) {}
    // Calls MuestraOpciones before showing, then returns 0 without waiting, so the test can switch
    // the pages after ShowReporte comes back.
    int MuestraModal() override {
        MuestraOpciones();
        show();
        return 0;
    }
};

}  // namespace

// The SMTP sink and the databases are built once and shared by the whole suite, while connections,
// settings tree, temporary folder and captured messages are new for each test. Received mails
// therefore pile up across tests: a test notes the count before sending and looks at what came
// after it. Rows written to the databases stay too, apart from the sending columns that SetUp
// resets.
class VentanasCorreo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::SmtpSinkOptions o;
        o.user = kUsuarioSmtp;
        o.password = kClaveSmtp;
        // Document 4, for Rosa Ruiz, goes to this address; the refusal comes from the server
        // during the send, not from a check in the window.
        o.rejectRecipients = {"rechazado@cliente.test"};
        sink_ = std::make_unique<test::SmtpSink>(o);
        dbs_ = std::make_unique<test::FbDatabases>(
            std::vector{test::SourceDir() / "tests" / "payrolllib_correo" / "sql" / "doctos_email.sql"});
        // Process-wide values that must agree with the rows inserted below: user 7 is PRUEBA, who
        // owns account 1, and company 1 gives the "Empresa 1" part of the settings path.
        auto& v = ValoresProcesoInicio();
        v.NombreSistema = "Nómina";
        v.EmpresaId = "1";
        v.UsuarioId = "7";
        v.NombreUsuario = "PRUEBA";
        TbrlDADatabase config;
        Conecta(config, dbs_->Config());
        config.ExecSQL("INSERT INTO USUARIOS (USUARIO_ID, NOMBRE) VALUES (7, 'PRUEBA')");
        // The port goes in as a parameter because it is known only once the sink is running, which
        // is why the sink is created before this row.
        config.ExecSQL("INSERT INTO SERVIDORES_CORREO (SERVIDOR_CORREO_ID, NOMBRE, SERVIDOR, PUERTO, PROVEEDOR_AUTENTICACION) "
                       "VALUES (1, 'Servidor de prueba', '127.0.0.1', ?, 'N')",
                       {db::Value(sink_->Port())});
        // A second server whose provider 'G' makes the account dialog switch to OAuth. It is the
        // entry at index 1 of that dialog's server list.
        config.ExecSQL("INSERT INTO SERVIDORES_CORREO (SERVIDOR_CORREO_ID, NOMBRE, SERVIDOR, PUERTO, PROVEEDOR_AUTENTICACION) "
                       "VALUES (2, 'Google', 'smtp.gmail.test', 465, 'G')");
        // Account 1 is what index 0 of the account selectors picks in the tests. Its password is
        // stored enciphered because the program deciphers what it reads from this column.
        config.ExecSQL("INSERT INTO CUENTAS_CORREO (CUENTA_CORREO_ID, TIPO, USUARIO_ID, EMPRESA_ID, SERVIDOR_CORREO_ID, "
                       "DIR_CORREO, DESCRIPCION, PASSWORD, NOMBRE_REMITENTE) VALUES (1, 'U', 7, NULL, 1, ?, ?, ?, ?)",
                       {db::Value(kUsuarioSmtp), db::Value("Nómina"), db::Value(EncriptaPassword(kClaveSmtp)),
                        db::Value("Nóminas Demo")});
        // Folder 2, "Formas", hangs from folder 1, "Nómina", which hangs from the root 0. Both
        // layouts are saved in folder 2, so a test finds them by name in the window's list.
        config.ExecSQL("INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (1, ?, 0)", {db::Value("Nómina")});
        config.ExecSQL("INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (2, 'Formas', 1)");
        TbrlDATransaction t;
        t.SetDefaultDatabase(&config);
        report::SaveStoredLayout(t, 2, "Recibo", kRecibo);
        report::SaveStoredLayout(t, 2, "Recibo que falla", kReciboFalla);
        // Without the commit, the connections that the tests open later would not see the layouts.
        t.Commit();
    }
    static void TearDownTestSuite() {
        dbs_.reset();
        sink_.reset();
    }
    static void Conecta(TbrlDADatabase& d, const fs::path& f) {
        d.SetDatabase(f.string());
        d.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        d.Open();
    }
    // Saves the mail settings and TEMP before changing them, so that TearDown can put them back,
    // then connects and leaves the data as each test expects: a stored body for "RECIBO" and no
    // document marked as sent.
    void SetUp() override {
        previos_ = AjustesCorreo();
        TbrlAjustesCorreo a = previos_;
        // The sink presents its own certificate, so the client has to be given the matching
        // authority file. The timeout of 10000 ms keeps a stuck conversation from hanging the
        // suite for longer than needed.
        a.SmtpCaFile = sink_->CaFile().string();
        a.SmtpTimeoutMs = 10000;
        SetAjustesCorreo(a);
        setenv("XDG_DATA_HOME", tmp_.path().c_str(), 1);
        // A temporary folder of its own: the documents' files there are named after the
        // documents, which another run of these tests may be sending at the same moment.
        const char* temp = std::getenv("TEMP");
        // The optional keeps "not set" apart from "set to an empty text": TearDown removes the
        // variable in the first case and restores the empty text in the second.
        tempPrevio_ = temp ? std::optional<std::string>(temp) : std::nullopt;
        fs::create_directories(tmp_ / "temp");
        setenv("TEMP", (tmp_ / "temp").c_str(), 1);
        Conecta(empresa_, dbs_->Company());
        Conecta(config_, dbs_->Config());
        trns_.SetDefaultDatabase(&empresa_);
        registro_.SetDataBase(&empresa_);
        TbrlCuerposEmails c;
        c.SetRegistry(&registro_);
        c.EscribeCuerpo("RECIBO", LineasDeTexto(kCuerpo));
        // The company database is shared, so documents marked by an earlier test would otherwise
        // be skipped as already sent. EMAIL is not reset here; a test that changes it has to
        // restore it.
        empresa_.ExecSQL("UPDATE DOCTOS_EMAIL_PRUEBA SET ENVIADO = 'N', EMAIL_ENVIO = NULL, FECHA_HORA_ENVIO = NULL");
    }
    void TearDown() override {
        if (tempPrevio_)
            setenv("TEMP", tempPrevio_->c_str(), 1);
        else
            unsetenv("TEMP");
        // These settings and the two dialog hooks are global. The hooks hold lambdas that capture
        // locals of the finished test by reference, so they must be cleared before another test
        // can open those dialogs.
        SetAjustesCorreo(previos_);
        SetMuestraAdjuntar(nullptr);
        SetMuestraCapturaCuenta(nullptr);
    }
    // Joins the ENVIADO letters in DOCTO_ID order, whatever order the send had. "SSSN" means
    // documents 1 to 3 are marked and document 4 is not.
    std::string Enviados() {
        std::string s;
        TbrlDATransaction t;
        t.SetDefaultDatabase(&empresa_);
        TbrlDAQuery q;
        q.SetTransaction(&t);
        q.SQL().SetText("SELECT ENVIADO FROM DOCTOS_EMAIL_PRUEBA ORDER BY DOCTO_ID");
        for (q.Open(); !q.Eof(); q.Next()) s += q.FieldByName("ENVIADO").AsString();
        return s;
    }
    // Builds the grid selection with a single column per row, DOCTO_ID, the key column name that
    // VentanaRecibos gives its base.
    static TbrlSeleccionVisor Seleccion(std::vector<int> ids) {
        TbrlSeleccionVisor v;
        for (int id : ids) v.Filas.push_back({{"DOCTO_ID", db::Value(id)}});
        return v;
    }
    static void EligeForma(VentanaRecibos& w, const std::string& forma) {
        auto l = w.dbgrdReportes->findItems(QString::fromStdString(forma), Qt::MatchExactly);
        ASSERT_EQ(l.size(), 1);
        // Qt announces a current row only when it changes. Dropping to -1 first makes the choice
        // count even if the form is already current, for instance after a test has cleared
        // edtForma by hand.
        w.dbgrdReportes->setCurrentRow(-1);
        w.dbgrdReportes->setCurrentItem(l[0]);
    }
    // The messages the sink received after the first n.
    static std::vector<json> Mensajes(std::size_t desde) {
        std::vector<json> r;
        auto m = sink_->Messages();
        for (std::size_t i = desde; i < m.size(); ++i) {
            json j = json::parse(test::ParseMailWithPython(m[i].eml));
            // The envelope is kept apart from the headers because they answer different questions:
            // rcpt_tos lists who the server was asked to deliver to, while To is only text inside
            // the message.
            j["envelope"] = json::parse(m[i].envelopeJson);
            r.push_back(j);
        }
        return r;
    }
    // Returns file name and content type in the order of the message parts, so tests can index the
    // result. Parts without a file name, such as the HTML body, are left out.
    static std::vector<std::pair<std::string, std::string>> Adjuntos(const json& m) {
        std::vector<std::pair<std::string, std::string>> r;
        for (const auto& p : m["parts"])
            if (p.contains("filename") && p["filename"].is_string() && !p["filename"].get<std::string>().empty())
                r.emplace_back(p["filename"], p["content_type"]);
        return r;
    }
    // Takes the first HTML part. A mail without one gives an empty text, which makes the searches
    // for expected fragments fail instead of crashing.
    static std::string Html(const json& m) {
        for (const auto& p : m["parts"])
            if (p["content_type"] == "text/html") return p.value("text", "");
        return "";
    }

    static inline std::unique_ptr<test::SmtpSink> sink_;
    static inline std::unique_ptr<test::FbDatabases> dbs_;
    TbrlAjustesCorreo previos_;
    std::optional<std::string> tempPrevio_;
    test::TempDir tmp_{"brlcorreo"};
    // Members are destroyed in reverse order, so the settings tree and the transaction go before
    // the databases they were attached to. Keep them declared after the connections.
    TbrlDADatabase empresa_, config_;
    TbrlDATransaction trns_;
    TbrlRegistry registro_;
    // Captures the program's messages in place of showing them and answers its questions from
    // QueueAnswer. It is new for each test, so Count() starts at 0.
    ui::ScopedMessageSink mensajes_;
};

TEST(DatosDoctoEmail, FormatPreferencesFolioAndAddresses) {
    TBrlDatosDoctoEmail d;
    d.SetStrDefaultsFmtos("FAC=12,NCR=1");
    EXPECT_EQ(d.LstDefaultsFmtos(), (std::vector<std::string>{"FAC=12", "NCR=1"}));
    d.ClaveTipoDoctoFmto = "NCR";
    EXPECT_EQ(d.DefaultFmtosTipo(), "1");
    // Changes the entry of the current kind alone: from "FAC=12,NCR=1" only NCR becomes 2, and FAC
    // keeps its value and its place.
    d.SetDefaultFmtosTipo("2");
    EXPECT_EQ(d.StrDefaultsFmtos(), "FAC=12,NCR=2");
    d.ClaveTipoDoctoFmto = "REC";  // a new kind adds its line
    EXPECT_EQ(d.DefaultFmtosTipo(), "");
    d.SetDefaultFmtosTipo("12");
    EXPECT_EQ(d.StrDefaultsFmtos(), "FAC=12,NCR=2,REC=12");
    d.ClaveTipoDoctoFmto.clear();  // no key: nothing changes
    d.SetDefaultFmtosTipo("1");
    EXPECT_EQ(d.StrDefaultsFmtos(), "FAC=12,NCR=2,REC=12");
    // A trailing comma counts as a separator with an empty entry after it, so "FAC=1," gives two
    // entries, while an empty text gives none.
    d.SetStrDefaultsFmtos("FAC=1,");
    EXPECT_EQ(d.LstDefaultsFmtos().size(), 2u);
    d.SetStrDefaultsFmtos("");
    EXPECT_TRUE(d.LstDefaultsFmtos().empty());

    // FolioSj drops the zeros between the series letter and the number: A00000123 becomes A123.
    // Subjects, file names and error messages use this short form, while the PDFs print the full
    // one.
    d.SetFolio("A00000123");
    EXPECT_EQ(d.Folio(), "A00000123");
    EXPECT_EQ(d.FolioSj(), "A123");
    d.SetEmail("uno@a.test\r\ndos@b.test");
    EXPECT_EQ(d.ListaEmails(), (std::vector<std::string>{"uno@a.test", "dos@b.test"}));
    EXPECT_EQ(d.Email(), "uno@a.test\r\ndos@b.test\r\n");
}

TEST_F(VentanasCorreo, BodiesAreKeptPerKindInTheSettingsTree) {
    TbrlCuerposEmails c;
    std::vector<std::string> memo{"basura"};
    EXPECT_THROW(c.LeeCuerpo("RECIBO", memo), std::exception);  // no settings tree
    c.SetRegistry(&registro_);
    // A kind with no stored body must clear the caller's lines; otherwise the text of the
    // previously shown kind ("basura" here) would stay in the window.
    c.LeeCuerpo("NUNCA", memo);
    EXPECT_TRUE(memo.empty());
    c.EscribeCuerpo("VACIO", {});
    memo = {"x"};
    c.LeeCuerpo("VACIO", memo);
    EXPECT_TRUE(memo.empty());
    c.EscribeCuerpo("FACTURA", {"Línea con acentos: ñ á", "segunda"});
    c.LeeCuerpo("FACTURA", memo);
    EXPECT_EQ(memo, (std::vector<std::string>{"Línea con acentos: ñ á", "segunda"}));
    // Stored as ANSI bytes with CR LF.
    registro_.OpenKey("\\CuerposEmails", false);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(registro_.ReadStream("FACTURA", bytes));
    std::string crudo(bytes.begin(), bytes.end());
    // Each accented letter is a single byte here (í is ED, ñ is F1, á is E1), where UTF-8 would
    // need two, and the last line is closed with CR LF too.
    EXPECT_EQ(crudo, "L\xEDnea con acentos: \xF1 \xE1\r\nsegunda\r\n");
}

TEST_F(VentanasCorreo, ThreeDocumentsToTwoRecipients) {
    // The sink still holds the mails of earlier tests, so the checks below start from this count.
    const std::size_t antes = sink_->Messages().size();
    auto sel = Seleccion({1, 2, 3});
    VentanaRecibos w(empresa_, trns_, config_, registro_);
    w.ShowReporte(&sel, 0);
    ASSERT_TRUE(w.isVisible()) << mensajes_->Last().Text;
    EXPECT_FALSE(w.UnEnvio());
    EXPECT_EQ(w.windowTitle().toStdString(), "Enviar 3 documentos");
    // The stored body has CR LF, but the Qt text box gives its lines back separated by a bare line
    // feed.
    EXPECT_EQ(w.memCuerpoMsgV->toPlainText().toStdString(), "Estimado cliente:\nLe enviamos su recibo <adjunto> & \"más\".");
    EXPECT_TRUE(w.cbFormatoV->isEnabled());
    EXPECT_EQ(w.cbFormatoV->currentIndex(), 1);
    w.cbFormatoV->setCurrentIndex(0);
    EXPECT_FALSE(w.btnImprimir->isEnabled());  // no account yet
    w.slctrCuentasCorreoV->setCurrentIndex(0);
    EXPECT_EQ(w.edtDirCorreoRemV->text().toStdString(), "Nóminas Demo | nomina@empresa.test");
    EligeForma(w, "Recibo");
    EXPECT_EQ(w.edtFormaV->text().toStdString(), "Recibo");
    EXPECT_TRUE(w.btnImprimir->isEnabled());
    Png(w, "email_doctos_varios.png");

    w.btnImprimir->click();
    EXPECT_EQ(mensajes_->Count(), 0u) << mensajes_->Last().Text;
    EXPECT_EQ(w.NumDoctosEnviados(), 3);
    EXPECT_TRUE(w.isEnabled());
    auto m = Mensajes(antes);
    ASSERT_EQ(m.size(), 3u);
    // Subject, envelope recipient and day for each document. Documents 1 and 3 go to the same
    // address, yet each gets its own mail; nothing is grouped by recipient.
    const std::vector<std::tuple<std::string, std::string, std::string>> esperados = {
        {"Recibo A101", "ana@cliente.test", "20260305"},
        {"Recibo A102", "luis@cliente.test", "20260306"},
        {"Recibo A103", "ana@cliente.test", "20260307"}};
    for (std::size_t i = 0; i < m.size(); ++i) {
        const auto& [asunto, para, dia] = esperados[i];
        SCOPED_TRACE(asunto);
        EXPECT_EQ(m[i]["headers"]["Subject"], asunto);
        EXPECT_NE(m[i]["headers"]["From"].get<std::string>().find("nomina@empresa.test"), std::string::npos);
        EXPECT_EQ(m[i]["envelope"]["rcpt_tos"], json::array({para}));
        // "Recibo " takes seven characters, so the rest of the subject is the short folio, such as
        // A101.
        const std::string folio = asunto.substr(7);
        auto adj = Adjuntos(m[i]);
        ASSERT_EQ(adj.size(), 2u);
        // The name is company RFC, document kind, short folio and date, giving
        // AAA010101AAA_Recibo_A101_20260305.pdf for the first one. The PDF comes before the XML in
        // the message.
        EXPECT_EQ(adj[0], std::make_pair("AAA010101AAA_Recibo_" + folio + "_" + dia + ".pdf", std::string("application/pdf")));
        EXPECT_EQ(adj[1].first, "AAA010101AAA_Recibo de pago_" + folio + "_" + dia + ".xml");
        EXPECT_NE(adj[1].second.find("xml"), std::string::npos) << adj[1].second;
        const std::string html = Html(m[i]);
        // Every body line ends in <br>, the last one too, and the user's angle brackets, ampersand
        // and quotes appear as entities, so the body can't be read as markup.
        EXPECT_NE(html.find("Estimado cliente:<br>Le enviamos su recibo &lt;adjunto&gt; &amp; &quot;más&quot;.<br>"),
                  std::string::npos) << html;
        EXPECT_NE(html.find("Este correo fue generado desde Brelanto."), std::string::npos);
        // The marker has to be replaced by the footer checked just above; finding it here would
        // mean it reached the customer as it is.
        EXPECT_EQ(html.find("%msgbrelanto%"), std::string::npos);
    }
    EXPECT_NE(m[0]["headers"]["To"].get<std::string>().find("Ana"), std::string::npos);
    // Document 4 was not in the selection and stays unmarked.
    EXPECT_EQ(Enviados(), "SSSN");
    EXPECT_EQ(empresa_.ExecSQL("SELECT EMAIL_ENVIO FROM DOCTOS_EMAIL_PRUEBA WHERE DOCTO_ID = 2").ToString(),
              "luis@cliente.test\r\n");

    // Sent before: skipped with the box checked, so nothing is left to send.
    const std::size_t despues = sink_->Messages().size();
    w.btnImprimir->click();
    EXPECT_EQ(sink_->Messages().size(), despues);
    EXPECT_NE(mensajes_->Last().Text.find("todos los documentos ya fueron enviados"), std::string::npos);
}

// Three documents for three recipients, the second one's PDF fails: the first recipient's
// PDF holds its own document only, the send stops there with the failure shown, the third
// is neither sent nor marked, and nothing of the run stays in the temporary folder (the
// XML's private folders neither) nor in the bookmarks. A second send of the third document
// gets a PDF with that document only.
TEST_F(VentanasCorreo, AFailedDocumentStopsTheSendAndNeverRidesInALaterMail) {
    // Documents 1 and 3 normally share Ana's address, which would hide a PDF delivered to the
    // wrong person. With another address for document 3, a mix-up shows.
    empresa_.ExecSQL("UPDATE DOCTOS_EMAIL_PRUEBA SET EMAIL = 'otra@cliente.test' WHERE DOCTO_ID = 3");
    test::TempDir temp("brlcorreo-temp");
    // The temporary folder and the third address are put back however the test ends.
    struct Restaura {
        TbrlDADatabase& empresa;
        std::map<std::string, std::string> previos;
        // A destructor does the restoring because a failed ASSERT leaves the test early. An empty
        // saved value stands for a variable that was not set, so it is removed instead of being
        // set to nothing.
        ~Restaura() {
            for (const auto& [v, valor] : previos) {
                if (valor.empty())
                    unsetenv(v.c_str());
                else
                    setenv(v.c_str(), valor.c_str(), 1);
            }
            empresa.ExecSQL("UPDATE DOCTOS_EMAIL_PRUEBA SET EMAIL = 'Ana Pérez|ana@cliente.test' WHERE DOCTO_ID = 3");
        }
    } restaura{empresa_, {}};
    // Both variables are redirected, so temporary files land in the folder that is later checked
    // for being empty whichever of the two the code consults.
    for (const char* v : {"TEMP", "TMPDIR"}) {
        const char* p = std::getenv(v);
        restaura.previos[v] = p ? p : "";
        setenv(v, temp.path().c_str(), 1);
    }
    // Sends the selection with the failing form; the messages the sink got.
    auto envia = [&](std::vector<int> ids) {
        const std::size_t antes = sink_->Messages().size();
        auto sel = Seleccion(std::move(ids));
        VentanaRecibos w(empresa_, trns_, config_, registro_);
        // Sends with the progress window that can be cancelled, although nobody cancels here, so
        // that this kind is also shown to be gone after a failure.
        w.PermitirCancelar = true;
        w.ShowReporte(&sel, 0);
        EXPECT_TRUE(w.isVisible()) << mensajes_->Last().Text;
        if (w.UnEnvio()) {  // one selected document: the PDF alone
            w.slctrCuentasCorreo->setCurrentIndex(0);
            w.chbxXmlU->setChecked(false);
            w.chbxPdfU->setChecked(true);
            // setChecked does not emit Qt's clicked signal, so the click handler is called by hand
            // to let the window react to the change.
            w.chbxPdfUClick();
        } else {
            w.cbFormatoV->setCurrentIndex(0);
            w.slctrCuentasCorreoV->setCurrentIndex(0);
        }
        EligeForma(w, "Recibo que falla");
        EXPECT_TRUE(w.btnImprimir->isEnabled());
        w.btnImprimir->click();
        EXPECT_TRUE(w.isEnabled());
        EXPECT_EQ(ProgresoEmailForm(), nullptr);
        // Checked while the window still exists: the temporary files and the bookmarks must be
        // cleared by the end of the send itself, even after a failure, and not by the window's
        // destruction.
        EXPECT_TRUE(fs::is_empty(temp.path()));
        EXPECT_EQ(empresa_.ExecSQL("SELECT COUNT(*) FROM BOOKMARKS_REPORTES").ToInt32(), 0);
        return Mensajes(antes);
    };
    // Each mail goes to its recipient with a PDF of its own document only.
    auto revisa = [&](const json& m, const std::string& asunto, const std::string& para, const std::string& folio) {
        SCOPED_TRACE(asunto);
        EXPECT_EQ(m["headers"]["Subject"], asunto);
        EXPECT_EQ(m["envelope"]["rcpt_tos"], json::array({para}));
        std::string pdf;
        for (const auto& p : m["parts"])
            if (p.value("content_type", "") == "application/pdf") pdf = test::FromBase64(p["data_b64"].get<std::string>());
        ASSERT_FALSE(pdf.empty());
        test::WriteFile(tmp_ / "recibo.pdf", pdf);
        // Needs the pdftotext program at this path. Reading the PDF's text back is what proves
        // whose receipt is inside, which the file name alone can't show.
        ASSERT_EQ(os::RunChild("/usr/bin/pdftotext", {(tmp_ / "recibo.pdf").string(), (tmp_ / "recibo.txt").string()}).code, 0);
        const std::string texto = test::ReadFile(tmp_ / "recibo.txt");
        // Compares two truths per folio: it must be found exactly when it is the expected one. For
        // A00000101 the first has to be present and the other two absent, so a PDF with several
        // receipts fails.
        for (const char* f : {"A00000101", "A00000102", "A00000103"})
            EXPECT_EQ(texto.find(f) != std::string::npos, f == folio) << f << " in:\n" << texto;
    };

    auto m = envia({1, 2, 3});
    ASSERT_EQ(m.size(), 1u);
    revisa(m[0], "Recibo A101", "ana@cliente.test", "A00000101");
    // Document 1 was mailed before the failure and keeps its mark; document 2 failed and document
    // 3 was not reached.
    EXPECT_EQ(Enviados(), "SNNN");
    ASSERT_EQ(mensajes_->Count(), 1u);
    EXPECT_EQ(mensajes_->Last().Type, mtError);
    const std::string texto = mensajes_->Last().Text;
    // rfind with position 0 tests that the text starts with this sentence, which names the
    // document by its short folio. The reason raised by the layout's own code must follow it.
    EXPECT_EQ(texto.rfind("No es posible generar el archivo Pdf del documento A102 debido al siguiente error:\r\n", 0), 0u)
        << texto;
    EXPECT_NE(texto.find("sin salida para este recibo"), std::string::npos) << texto;

    // A single document takes the one-document branch of envia. The form that fails for document 2
    // works for document 3, so nothing of the earlier failure may affect it.
    m = envia({3});
    ASSERT_EQ(m.size(), 1u) << mensajes_->Last().Text;
    revisa(m[0], "Recibo A103", "otra@cliente.test", "A00000103");
    EXPECT_EQ(Enviados(), "SNSN");
    // Still the one message from the first send: the second one added none.
    EXPECT_EQ(mensajes_->Count(), 1u);
}

// The second recipient refuses its mail: the first stays sent and marked, the refused one
// is reported by its name and not marked, and the send ends there.
TEST_F(VentanasCorreo, ARefusedRecipientIsReportedAndStopsTheSend) {
    const std::size_t antes = sink_->Messages().size();
    // The refused document goes in the middle and document 1 last. The selection order is the
    // sending order, so the result shows both what happens before the refusal and that nothing
    // follows it.
    auto sel = Seleccion({2, 4, 1});
    VentanaRecibos w(empresa_, trns_, config_, registro_);
    w.ShowReporte(&sel, 0);
    ASSERT_TRUE(w.isVisible()) << mensajes_->Last().Text;
    w.cbFormatoV->setCurrentIndex(0);
    // Without the PDF no form has to be chosen, so the button becomes enabled with just a format
    // and an account.
    w.chbxPdfV->setChecked(false);
    w.chbxPdfVClick();
    w.slctrCuentasCorreoV->setCurrentIndex(0);
    EXPECT_TRUE(w.btnImprimir->isEnabled());
    w.btnImprimir->click();
    auto m = Mensajes(antes);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]["headers"]["Subject"], "Recibo A102");
    EXPECT_EQ(Adjuntos(m[0]).size(), 1u);  // XML only
    EXPECT_EQ(Enviados(), "NSNN");          // the refused one and the one after it are not marked
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(ProgresoEmailForm(), nullptr);
    ASSERT_EQ(mensajes_->Count(), 1u);
    EXPECT_EQ(mensajes_->Last().Type, mtError);
    // The recipient's name is the part that tells the user which document to correct; the rest of
    // the sentence covers the sender and the recipient alike.
    EXPECT_EQ(mensajes_->Last().Text,
              "No es posible enviar los documentos seleccionados porque\r\nla dirección de correo del remitente o del "
              "destinatario\r\nRosa Ruiz\r\nestán incorrectas.");
}

TEST_F(VentanasCorreo, OneDocumentWithAnEditedSubjectAndAnAttachment) {
    const std::size_t antes = sink_->Messages().size();
    test::WriteFile(tmp_ / "notas.txt", "notas del mes\n");
    auto sel = Seleccion({1});  // one selected document is a one-document send
    VentanaRecibos w(empresa_, trns_, config_, registro_);
    w.ShowReporte(&sel, 0);
    ASSERT_TRUE(w.isVisible()) << mensajes_->Last().Text;
    ASSERT_TRUE(w.UnEnvio());
    EXPECT_EQ(w.windowTitle().toStdString(), "Enviar documento");
    EXPECT_EQ(w.edtAsunto->text().toStdString(), "Recibo A101");
    EXPECT_EQ(w.edtNombreDestU->text().toStdString(), "Ana Pérez");
    EXPECT_EQ(w.memDirCorreoDestU->toPlainText().toStdString(), "Ana Pérez|ana@cliente.test");
    w.slctrCuentasCorreo->setCurrentIndex(0);

    // "&Enviar": a format, an address, an account, and a form when PDF is chosen.
    struct Caso {
        bool pdf, xml;
        bool forma;
        bool habilitado;
    };
    // PDF without a form is the case that must block sending; XML alone needs no form, and no
    // format at all blocks even with a form chosen. Keep the last case last: it leaves PDF, XML
    // and the form "Recibo" selected, and that is what the send below uses.
    for (const Caso& c : {Caso{false, false, true, false}, Caso{true, false, false, false}, Caso{false, true, false, true},
                          Caso{true, true, true, true}}) {
        w.chbxPdfU->setChecked(c.pdf);
        w.chbxPdfUClick();
        w.chbxXmlU->setChecked(c.xml);
        if (c.forma)
            EligeForma(w, "Recibo");
        else {
            // edtForma is plain text and not a widget, so clearing it tells nobody. The change
            // handler is called by hand to have the button worked out again.
            w.edtForma.clear();
            w.edtFormaChange();
        }
        EXPECT_EQ(w.btnImprimir->isEnabled(), c.habilitado) << c.pdf << c.xml << c.forma;
        EXPECT_EQ(w.pcImpresora->isTabVisible(w.pcImpresora->indexOf(w.tsForma)), c.pdf);
    }
    w.edtAsunto->setText("Su recibo de marzo");
    // The hook runs in place of the dialog's wait and works its buttons, and PideArchivos replaces
    // the system file picker. The result it returns is what the opening code receives.
    SetMuestraAdjuntar([&](TAdjuntarArchivosEmailForm& f) {
        f.PideArchivos = [&](QWidget*) { return std::vector<std::string>{(tmp_ / "notas.txt").string()}; };
        f.btnAgregar->click();
        f.btnAceptar->click();
        return f.result();
    });
    w.btbtnImagenes->click();
    EXPECT_EQ(w.edtArchivosAdjuntos->text().toStdString(), "notas.txt");
    Png(w, "email_doctos_uno.png");
    w.btnImprimir->click();
    EXPECT_EQ(mensajes_->Count(), 0u) << mensajes_->Last().Text;
    auto m = Mensajes(antes);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]["headers"]["Subject"], "Su recibo de marzo");
    auto adj = Adjuntos(m[0]);
    // The generated PDF and XML come first and the user's file last, hence index 2 for notas.txt.
    ASSERT_EQ(adj.size(), 3u);
    EXPECT_EQ(adj[0].first, "AAA010101AAA_Recibo_A101_20260305.pdf");
    EXPECT_EQ(adj[2], std::make_pair(std::string("notas.txt"), std::string("text/plain")));
    EXPECT_EQ(Enviados(), "SNNN");
    // The generated files are gone; the user's file stays.
    EXPECT_FALSE(fs::exists(DirTemporal() + "AAA010101AAA_Recibo_A101_20260305.pdf"));
    EXPECT_TRUE(fs::exists(tmp_ / "notas.txt"));
    // The window options: the form and the account are kept for the next time.
    TbrlRegistry r;
    r.SetDataBase(&config_);
    // Reads through a new settings object, so the values come from the configuration database and
    // not from the window's memory. The path is made of the user prefix, the company id and the
    // window's FNombreElemento.
    ASSERT_TRUE(r.OpenKey(PrefijoRegistroUsuario + "\\Empresa 1\\Recibos de prueba", false));
    EXPECT_EQ(r.ReadString("Nombre de la forma email"), "Recibo");
    EXPECT_EQ(r.ReadString("RemitenteId"), "1");
}

TEST_F(VentanasCorreo, OpeningChecks) {
    // A document without XML form: XML off and disabled, PDF the only option.
    VentanaRecibos w(empresa_, trns_, config_, registro_);
    // Has to be set before ShowReporte, since the flag is copied while the documents are loaded.
    w.esCfd = false;
    auto sel = Seleccion({1, 2});
    w.ShowReporte(&sel, 0);
    ASSERT_TRUE(w.isVisible()) << mensajes_->Last().Text;
    EXPECT_FALSE(w.chbxXmlV->isChecked());
    EXPECT_FALSE(w.chbxXmlV->isEnabled());
    EXPECT_TRUE(w.chbxPdfV->isChecked());
    EXPECT_EQ(w.cbFormatoV->currentIndex(), 0);
    EXPECT_FALSE(w.cbFormatoV->isEnabled());
    w.close();

    // A document being missing stops the window; the footer follows the company setting.
    VentanaRecibos w2(empresa_, trns_, config_, registro_);
    // A null selection means the single document given by id. There is no row 99, so
    // CargaDatosDocto returns false and the window must stay closed.
    w2.ShowReporte(nullptr, 99);
    EXPECT_FALSE(w2.isVisible());
    EXPECT_NE(mensajes_->Last().Text.find("lo está modificando otro usuario"), std::string::npos);
    EXPECT_NE(w2.MensajeHtml().find("Este correo fue generado desde Brelanto."), std::string::npos);

    // No RFC: nothing is sent.
    VentanaRecibos w3(empresa_, trns_, config_, registro_);
    // Once hyphens and spaces are removed nothing is left, so this value has to count as a missing
    // RFC even though the text isn't empty.
    w3.SetRfcEmpresa(" - ");
    w3.ShowReporte(nullptr, 2);
    w3.slctrCuentasCorreo->setCurrentIndex(0);
    w3.chbxPdfU->setChecked(false);  // the XML alone: no form needs to have been saved before
    w3.chbxPdfUClick();
    ASSERT_TRUE(w3.btnImprimir->isEnabled());
    const std::size_t antes = sink_->Messages().size();
    w3.btnImprimir->click();
    EXPECT_EQ(sink_->Messages().size(), antes);
    EXPECT_NE(mensajes_->Last().Text.find("indicar el RFC de la empresa"), std::string::npos);
    EXPECT_THROW(w3.SetSistema("XX"), std::exception);

    // Opened as the program opens it: the window waits for the user on its mail page,
    // "&Enviar" being its print button and the preview hidden.
    VentanaRecibos w4(empresa_, trns_, config_, registro_);
    w4.modal = true;
    bool visible = false;
    QWidget* pagina = nullptr;
    // ShowReporte blocks in the modal wait, so the checks are queued first and run once its event
    // loop starts. Visibility and page are copied out because the click on cancel closes the
    // window before the test can look at them.
    QTimer::singleShot(0, &w4, [&] {
        visible = w4.isVisible();
        pagina = w4.pcImpresora->currentWidget();
        EXPECT_EQ(w4.btnImprimir->text().toStdString(), "&Enviar");
        EXPECT_FALSE(w4.btnVistaPrevia->isVisible());
        EXPECT_FALSE(w4.pcImpresora->isTabVisible(w4.pcImpresora->indexOf(w4.tsImpresora)));
        w4.btnCancelar->click();
    });
    // Cancelling makes the call return 2, the same value the attachments dialog gives when it is
    // cancelled.
    EXPECT_EQ(w4.ShowReporte(nullptr, 2), 2);
    EXPECT_TRUE(visible);
    EXPECT_EQ(pagina, w4.tsUnEnvio);
    EXPECT_FALSE(w4.isVisible());
}

TEST_F(VentanasCorreo, AttachmentsDialogCancelRestoresTheList) {
    // ARCHIVO holds the name shown to the user and PATH the full path of the file. The fields must
    // be defined before CreateTable, and the table opened before rows are added.
    memtable::MemTable t;
    t.AddFieldDef("ARCHIVO", memtable::FieldType::String, 260);
    t.AddFieldDef("PATH", memtable::FieldType::String, 260);
    t.CreateTable();
    t.Open();
    t.AppendRecord({"previo.pdf", "/tmp/previo.pdf"});
    std::vector<std::string> archivos;
    for (const char* n : {"a.txt", "b.pdf", "c.xml"}) {
        test::WriteFile(tmp_ / n, n);
        archivos.push_back((tmp_ / n).string());
    }
    std::string etiqueta, leyenda;
    // Builds the hook for either ending. acepta is captured by value because it is a parameter
    // that is gone when the hook runs; the other variables belong to the test and can be captured
    // by reference.
    auto muestra = [&](bool acepta) {
        return [&, acepta](TAdjuntarArchivosEmailForm& f) {
            f.btnEliminar->click();  // the first row goes
            f.btnEliminar->click();  // an empty list changes nothing
            EXPECT_EQ(f.lblTotales->text().toStdString(), "0 archivos");
            f.PideArchivos = [&](QWidget*) { return archivos; };
            f.btnAgregar->click();
            etiqueta = f.lblTotales->text().toStdString();
            f.GeneraLeyenda(leyenda);
            f.show();
            Png(f, "adjuntar_archivos.png");
            (acepta ? f.btnAceptar : f.btnCancelar)->click();
            return f.result();
        };
    };
    std::string texto;
    SetMuestraAdjuntar(muestra(false));
    EXPECT_EQ(EjecutaAdjuntarArchivos(nullptr, t, texto), 2);
    EXPECT_EQ(etiqueta, "3 archivos");
    EXPECT_EQ(leyenda, "a.txt; b.pdf; c.xml");
    EXPECT_EQ(texto, "previo.pdf");
    // The dialog removed this row and added three others, so a single row with its old path shows
    // that cancelling undid both kinds of change.
    ASSERT_EQ(t.RecordCount(), 1);
    t.First();
    EXPECT_EQ(t.FieldByName("PATH").AsString(), "/tmp/previo.pdf");

    SetMuestraAdjuntar(muestra(true));
    EXPECT_EQ(EjecutaAdjuntarArchivos(nullptr, t, texto), 1);
    EXPECT_EQ(texto, "a.txt; b.pdf; c.xml");
    EXPECT_EQ(t.RecordCount(), 3);
    // Level 0 after one cancel and one accept shows that both endings closed the table transaction
    // opened by the dialog.
    EXPECT_EQ(t.TransactionLevel(), 0);

    TAdjuntarArchivosEmailForm uno(nullptr);
    memtable::MemTable t1;
    t1.AddFieldDef("ARCHIVO", memtable::FieldType::String, 260);
    t1.AddFieldDef("PATH", memtable::FieldType::String, 260);
    t1.CreateTable();
    t1.Open();
    t1.AppendRecord({"x", "y"});
    // The label is right as soon as the table is attached, without showing the dialog. One file
    // takes the singular, while zero and three take the plural.
    uno.SetDataSource(&t1);
    EXPECT_EQ(uno.lblTotales->text().toStdString(), "1 archivo");
}

TEST_F(VentanasCorreo, MailAccountDialogTestsStoresAndRefuses) {
    // The test button against the server: right and wrong password.
    for (const auto& [clave, exito] : {std::pair{std::string(kClaveSmtp), true}, std::pair{std::string("otra-clave"), false}}) {
        SCOPED_TRACE(clave);
        // Starts as true so that the false expected afterwards must have been written by the call.
        bool modificada = true;
        SetMuestraCapturaCuenta([&](TDlgCapturaCuentasCorreoFrom& f) {
            EXPECT_EQ(f.edtNombre->text().toStdString(), "Nómina");
            EXPECT_EQ(f.edtPassword->text().toStdString(), kClaveSmtp);  // shown deciphered
            EXPECT_EQ(f.windowTitle().toStdString(), "Cuenta de correo - PRUEBA");
            f.edtPassword->setText(QString::fromStdString(clave));
            EXPECT_TRUE(f.btnProbarConexion->isEnabled());
            f.btnProbarConexion->click();
            // The right password goes back before accepting, in both rounds. Otherwise the wrong
            // one would be stored, the account would count as changed and later sends with account
            // 1 would fail to log in.
            f.edtPassword->setText(kClaveSmtp);
            if (exito) {
                f.show();
                Png(f, "cuenta_correo.png");
            }
            f.btnAceptar->click();
            return f.result();
        });
        EXPECT_EQ(EjecutaDlgCapturaCuentasCorreo(nullptr, config_, 7, modificada, false, 1), 1);
        EXPECT_FALSE(modificada);  // accepted unchanged
        auto todos = mensajes_->Messages();
        ASSERT_FALSE(todos.empty());
        const auto& m = todos.back();
        if (exito) {
            EXPECT_EQ(m.Type, mtInformacion);
            EXPECT_EQ(m.Text, "La conexión se realizó en forma exitosa.");
        } else {
            EXPECT_EQ(m.Type, mtError);
            EXPECT_EQ(m.Text.rfind("No fue posible establecer la conexión al servidor de correo.\r", 0), 0u) << m.Text;
            // The message shown to the user must not reveal the password that was tried.
            EXPECT_EQ(m.Text.find(clave), std::string::npos);
        }
    }

    // A new account: required data, a duplicate name, then stored enciphered.
    bool modificada = false;
    std::vector<std::string> textos;
    // Every refused "Aceptar" leaves the dialog open and reports one problem, so the clicks walk
    // through the checks in order: account name, sender name, password, duplicate name, missing
    // OAuth access. The last click has all data valid and adds no message, which leaves the five
    // texts compared below.
    SetMuestraCapturaCuenta([&](TDlgCapturaCuentasCorreoFrom& f) {
        EXPECT_FALSE(f.btnEliminar->isEnabled());
        f.btnAceptar->click();
        f.edtNombre->setText("Nómina");
        f.btnAceptar->click();
        f.edtRemitente->setText("Pruebas");
        f.edtDireccion->setText("otra@empresa.test");
        f.btnAceptar->click();
        f.edtPassword->setText("secreta 2");
        f.btnAceptar->click();  // the name exists for the user
        // Switching to an OAuth server empties the address and shows its panel.
        f.slctrServidor->setCurrentIndex(1);
        EXPECT_TRUE(f.CuentaUsaOAuth2());
        EXPECT_TRUE(f.edtDireccion->text().isEmpty());
        EXPECT_TRUE(f.edtPassword->text().isEmpty());
        f.btnAceptar->click();
        // Returning to the ordinary server does not bring back what the switch emptied, so address
        // and password are typed again before the last attempt.
        f.slctrServidor->setCurrentIndex(0);
        f.edtDireccion->setText("otra@empresa.test");
        f.edtPassword->setText("secreta 2");
        f.edtNombre->setText("Personal");
        f.btnAceptar->click();
        for (const auto& m : mensajes_->Messages()) textos.push_back(m.Text);
        return f.result();
    });
    // The hook copies every message captured so far, those of the connection tests included. This
    // count lets the erase below keep just the ones of the new account.
    const std::size_t previos = mensajes_->Count();
    EXPECT_EQ(EjecutaDlgCapturaCuentasCorreo(nullptr, config_, 7, modificada, true, 0), 1);
    EXPECT_TRUE(modificada);
    textos.erase(textos.begin(), textos.begin() + static_cast<long>(previos));
    EXPECT_EQ(textos, (std::vector<std::string>{
                          "El nombre de la cuenta no ha sido indicado.\rIndíquelo antes de continuar.",
                          "El nombre del remitente no ha sido indicado.\rIndíquelo antes de continuar.",
                          "La contraseña no ha sido indicada.\rIndíquela antes de continuar.",
                          "El nombre de la cuenta de correo ya existe para el usuario PRUEBA.",
                          "No se le ha dado al sistema acceso a la cuenta de correo.\rDé al sistema acceso a la cuenta "
                          "de correo antes de continuar."}));
    TbrlDATransaction t;
    t.SetDefaultDatabase(&config_);
    TbrlDAQuery q;
    q.SetTransaction(&t);
    q.SQL().SetText("SELECT * FROM CUENTAS_CORREO WHERE DESCRIPCION = 'Personal'");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("TIPO").AsString(), "U");
    EXPECT_EQ(q.FieldByName("USUARIO_ID").AsInteger(), 7);
    // The stored text must differ from the typed password and still decipher to it; either check
    // alone would accept a wrong storage.
    EXPECT_NE(q.FieldByName("PASSWORD").AsString(), "secreta 2");
    EXPECT_EQ(DesencriptaPassword(q.FieldByName("PASSWORD").AsString()), "secreta 2");
    EXPECT_FALSE(q.FieldByName("USUARIO_CREADOR").IsNull());
    int id = q.FieldByName("CUENTA_CORREO_ID").AsInteger();
    q.Close();
    t.Commit();

    // Deleting it reports a change.
    SetMuestraCapturaCuenta([&](TDlgCapturaCuentasCorreoFrom& f) {
        // The deletion asks for confirmation, and the answer has to be waiting in the queue before
        // the click because the click does not return until it is answered.
        mensajes_->QueueAnswer(mrYes);
        f.btnEliminar->click();
        return f.result();
    });
    EXPECT_EQ(EjecutaDlgCapturaCuentasCorreo(nullptr, config_, 7, modificada, false, id), 1);
    EXPECT_TRUE(modificada);
    EXPECT_EQ(config_.ExecSQL("SELECT COUNT(*) FROM CUENTAS_CORREO WHERE DESCRIPCION = 'Personal'").ToInt32(), 0);
}

TEST_F(VentanasCorreo, ChangingTheAddressNeedsTheRightAndLogsWhoAuthorised) {
    if (!test::FbServer::Available()) GTEST_SKIP() << "the Firebird server is not installed";
    // The rights live on a server: another user's authorisation is a real login.
    test::FbServer server;
    const auto sys = server.DataDir() / "System";
    fs::create_directories(sys);
    test::CreateFbDatabase(sys / "Config.fdb", "config");
    test::CreateFbDatabase(sys / "Metadatos.fdb", "metadatos");
    auto conecta = [&](TbrlDADatabase& d, const fs::path& f) {
        d.SetDatabase(server.Location(f));
        d.DBParams() = {"user_name=SYSDBA", "password=" + server.SysdbaPassword()};
        d.Open();
    };
    TbrlDADatabase cfg, meta;
    conecta(cfg, sys / "Config.fdb");
    conecta(meta, sys / "Metadatos.fdb");
    // Real server users, whose passwords are "clave-" plus the name. Each is granted the role used
    // for authorisations, so what separates them is just the rights table below.
    for (const char* u : {"PRUEBA", "ANA"}) {
        cfg.ExecSQL(std::string("CREATE OR ALTER USER ") + u + " PASSWORD 'clave-" + u + "'");
        cfg.ExecSQL(std::string("GRANT ") + RolAutorizacion() + " TO " + u);
    }
    cfg.ExecSQL("INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO) VALUES (1, 'DEMO')");
    cfg.ExecSQL("INSERT INTO USUARIOS (USUARIO_ID, NOMBRE) VALUES (7, 'PRUEBA')");
    cfg.ExecSQL("INSERT INTO USUARIOS (USUARIO_ID, NOMBRE) VALUES (8, 'ANA')");
    cfg.ExecSQL("INSERT INTO EMPRESAS_USUARIOS (EMPRESA_ID, USUARIO_ID) SELECT 1, USUARIO_ID FROM USUARIOS");
    // The right goes to ANA (8) and not to PRUEBA (7), the user of the session, so every protected
    // step in this test has to ask for somebody else.
    cfg.ExecSQL("INSERT INTO DERECHOS_USUARIOS (USUARIO_ID, CLAVE_OBJETO) VALUES (8, '501')");
    meta.ExecSQL("INSERT INTO OBJETOS_SEGURIDAD VALUES ('501', 'Cambiar dirección de correo', 'S')");
    TbrlDATransaction tCfg, tMeta;
    TbrlDAStoredProc spDerecho, spObjeto;
    // The rights procedure runs on the configuration database and the object procedure on the
    // metadata one, each with its own transaction. The tuples carry pointers, so the loop sets up
    // the objects declared above and not copies.
    for (auto [sp, db, t, nombre] : {std::tuple{&spDerecho, &cfg, &tCfg, "DERECHO_HABILITADO"},
                                     std::tuple{&spObjeto, &meta, &tMeta, "GET_OBJETO_SEGURIDAD"}}) {
        t->SetDefaultDatabase(db);
        sp->SetDatabase(db);
        sp->SetTransaction(t);
        sp->SetStoredProcName(nombre);
    }
    ValoresProcesoInicio().Password = "clave-PRUEBA";
    CreaChecadorSeguridad(false, 7, &cfg, &spObjeto, &spDerecho);
    // The checker is global and was given pointers to locals of this test. Declared after them,
    // this object is destroyed first and clears the checker while the procedures and connections
    // still exist, even when an ASSERT leaves early.
    struct Limpia {
        ~Limpia() {
            LimpiaChecadorSeguridad();
            SetMuestraAutorizar(nullptr);
        }
    } limpia;
    // Stands in for the authorisation dialog: ANA identifies herself with the password created
    // above. It runs when the question before it is answered with yes.
    SetMuestraAutorizar([](TAutorizarForm& f) {
        f.cmbxUsuarios->setCurrentText("ANA");
        f.edtPassword->setText("clave-ANA");
        f.Aceptar();
        return f.result();
    });

    const std::size_t antes = sink_->Messages().size();
    VentanaRecibos w(empresa_, trns_, config_, registro_);
    w.derechoEmail = "501";
    w.ShowReporte(nullptr, 2);
    ASSERT_TRUE(w.isVisible()) << mensajes_->Last().Text;
    w.slctrCuentasCorreo->setCurrentIndex(0);
    w.chbxPdfU->setChecked(false);
    w.chbxPdfUClick();
    // Refused (the user does not ask another one): the address comes back, nothing goes.
    w.memDirCorreoDestU->setPlainText("Luis Gómez|luis.gomez@cliente.test");
    mensajes_->QueueAnswer(mrNo);
    w.btnImprimir->click();
    EXPECT_EQ(w.memDirCorreoDestU->toPlainText().toStdString(), "luis@cliente.test");
    EXPECT_EQ(sink_->Messages().size(), antes);
    // Authorised by ANA: sent to the new address, and the authorisation is logged.
    w.memDirCorreoDestU->setPlainText("Luis Gómez|luis.gomez@cliente.test");
    mensajes_->QueueAnswer(mrYes);
    w.btnImprimir->click();
    auto m = Mensajes(antes);
    ASSERT_EQ(m.size(), 1u) << mensajes_->Last().Text;
    EXPECT_EQ(m[0]["envelope"]["rcpt_tos"], json::array({"luis.gomez@cliente.test"}));
    EXPECT_EQ(Enviados(), "NSNN");
    TbrlDATransaction t;
    t.SetDefaultDatabase(&empresa_);
    TbrlDAQuery q;
    q.SetTransaction(&t);
    q.SQL().SetText("SELECT B.DESCRIPCION_CORTA, B.DESCRIPCION_LARGA FROM BITACORA B JOIN TIPOS_BITACORAS T "
                    "ON T.TIPO_BITACORA_ID = B.TIPO_BITACORA_ID WHERE T.CLAVE = 'AUTORIZACIONES_LOG'");
    q.Open();
    ASSERT_FALSE(q.Eof());
    // The short description joins the object's name from OBJETOS_SEGURIDAD with the window's
    // element name; the long one must say who authorised.
    EXPECT_EQ(q.FieldByName("DESCRIPCION_CORTA").AsString(), "\"Cambiar dirección de correo\" sobre \"Recibos de prueba\"");
    EXPECT_NE(q.FieldByName("DESCRIPCION_LARGA").AsString().find("ANA"), std::string::npos);
    q.Next();
    EXPECT_TRUE(q.Eof());  // one row: the refused attempt left none
    q.Close();
    t.Commit();

    // The print-forms window's "Forma" page behind right 347: refused, the printer page
    // stays; authorised by ANA, the page opens and the authorisation is logged.
    cfg.ExecSQL("INSERT INTO DERECHOS_USUARIOS (USUARIO_ID, CLAVE_OBJETO) VALUES (8, '347')");
    meta.ExecSQL("INSERT INTO OBJETOS_SEGURIDAD VALUES ('347', 'Cambiar la forma de impresión', 'S')");
    VentanaFormas v(empresa_, trns_, config_);
    // The right must be set before the window opens its pages; with it, switching to the "Forma"
    // page asks for permission.
    v.FPermisoCambiarForma = "347";
    v.FNombreElemento = "Recibos de prueba";
    // The cast gives the null selection its pointer type; document 2 then goes in as the single
    // id.
    v.ShowReporte(static_cast<TbrlSeleccionVisor*>(nullptr), 2);
    ASSERT_TRUE(v.isVisible());
    mensajes_->QueueAnswer(mrNo);
    // The page change itself raises the question, so the answer is queued first. After a refusal
    // the window has to move back to the printer page on its own.
    v.pcImpresora->setCurrentWidget(v.tsForma);
    EXPECT_EQ(v.pcImpresora->currentWidget(), v.tsImpresora);
    mensajes_->QueueAnswer(mrYes);
    v.pcImpresora->setCurrentWidget(v.tsForma);
    EXPECT_EQ(v.pcImpresora->currentWidget(), v.tsForma);
    EXPECT_GE(v.dbgrdReportes->count(), 1);
    // The filter leaves out the row logged earlier for the address change, whose description does
    // not contain "forma".
    q.SQL().SetText("SELECT B.DESCRIPCION_CORTA, B.DESCRIPCION_LARGA FROM BITACORA B JOIN TIPOS_BITACORAS T "
                    "ON T.TIPO_BITACORA_ID = B.TIPO_BITACORA_ID WHERE T.CLAVE = 'AUTORIZACIONES_LOG' "
                    "AND B.DESCRIPCION_CORTA LIKE '%forma%'");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("DESCRIPCION_CORTA").AsString(),
              "\"Cambiar la forma de impresión\" sobre \"Recibos de prueba\"");
    EXPECT_NE(q.FieldByName("DESCRIPCION_LARGA").AsString().find("ANA"), std::string::npos);
    q.Close();

    // The e-mail window's own "Forma" page, behind the e-mail data's right to change the
    // form: refused, the mail page stays and the form is unchanged; authorised by ANA,
    // the layouts show, the chosen one is the PDF's form, and it is logged once more.
    VentanaRecibos e(empresa_, trns_, config_, registro_);
    e.derechoForma = "347";
    e.ShowReporte(nullptr, 2);
    ASSERT_TRUE(e.isVisible()) << mensajes_->Last().Text;
    ASSERT_TRUE(e.pcImpresora->isTabVisible(e.pcImpresora->indexOf(e.tsForma)));
    // Kept as found and not assumed to be empty, because an earlier send of the suite may have
    // stored a form name in the settings.
    const std::string forma = e.edtFormaU->text().toStdString();
    mensajes_->QueueAnswer(mrNo);
    e.pcImpresora->setCurrentWidget(e.tsForma);
    EXPECT_EQ(e.pcImpresora->currentWidget(), e.tsUnEnvio);
    EXPECT_EQ(e.edtFormaU->text().toStdString(), forma);
    mensajes_->QueueAnswer(mrYes);
    e.pcImpresora->setCurrentWidget(e.tsForma);
    ASSERT_EQ(e.pcImpresora->currentWidget(), e.tsForma);
    // Row 1 is chosen next, so the list needs at least the two layouts saved for the suite.
    ASSERT_GE(e.dbgrdReportes->count(), 2);
    e.dbgrdReportes->setCurrentRow(1);
    const std::string elegida = e.dbgrdReportes->item(1)->text().toStdString();
    EXPECT_EQ(e.edtFormaU->text().toStdString(), elegida);
    // The text box and the value used for the PDF must follow the list together; if they differed,
    // the user would see one form and send another.
    EXPECT_EQ(e.edtForma, elegida);
    Png(e, "email_doctos_forma.png");
    // Back to the printer page (hidden) means the mail page.
    e.pcImpresora->setCurrentWidget(e.tsImpresora);
    EXPECT_EQ(e.pcImpresora->currentWidget(), e.tsUnEnvio);
    q.Open();
    int autorizaciones = 0;
    // The query still has the "forma" filter: one row comes from the print-forms window and one
    // from this window. The two refusals must not have added any.
    for (; !q.Eof(); q.Next()) ++autorizaciones;
    EXPECT_EQ(autorizaciones, 2);
    q.Close();
    t.Commit();
}

TEST_F(VentanasCorreo, CancellingKeepsTheDocumentsAlreadySent) {
    const std::size_t antes = sink_->Messages().size();
    auto sel = Seleccion({1, 2, 3});
    VentanaRecibos w(empresa_, trns_, config_, registro_);
    w.PermitirCancelar = true;
    // The click lands while the first document is being announced, and that document is still sent
    // and marked. Cancelling therefore takes effect between documents and leaves no mail half
    // done.
    w.cancelaTras = 1;
    w.ShowReporte(&sel, 0);
    ASSERT_TRUE(w.isVisible()) << mensajes_->Last().Text;
    w.cbFormatoV->setCurrentIndex(0);
    w.chbxPdfV->setChecked(false);
    w.chbxPdfVClick();
    w.slctrCuentasCorreoV->setCurrentIndex(0);
    w.btnImprimir->click();
    EXPECT_EQ(sink_->Messages().size(), antes + 1);
    EXPECT_EQ(Enviados(), "SNNN");
    EXPECT_EQ(mensajes_->Last().Text, "El envío de Recibos de prueba se interrumpió por cancelación del usuario.");
    EXPECT_EQ(ProgresoEmailForm(), nullptr);
}

TEST_F(VentanasCorreo, AnAddressListOfNamedAndBareEntries) {
    const std::size_t antes = sink_->Messages().size();
    VentanaRecibos w(empresa_, trns_, config_, registro_);
    w.ShowReporte(nullptr, 3);
    ASSERT_TRUE(w.isVisible()) << mensajes_->Last().Text;
    w.slctrCuentasCorreo->setCurrentIndex(0);
    w.chbxPdfU->setChecked(false);
    w.chbxPdfUClick();
    // Mixes a named entry with spaces around the bar, a bare address with spaces before and after
    // it, and a closing semicolon that must not produce an empty recipient.
    std::string lista = "Ana Paz | ana@cliente.test;  luis@cliente.test ;";
    std::vector<std::string> esperados = {"ana@cliente.test", "luis@cliente.test"};
    // Lengthens the list beyond what the sent-address column keeps. It starts at 48 characters;
    // ten copies of 20 bring it to 248, still under 250, so an eleventh of 21 is added and it ends
    // at 269 with 13 recipients.
    for (int i = 0; lista.size() < 250; ++i) {
        std::string d = "copia" + std::to_string(i) + "@archivo.test";
        lista += d + ";";
        esperados.push_back(d);
    }
    w.memDirCorreoDestU->setPlainText(QString::fromStdString(lista));
    w.btnImprimir->click();
    auto m = Mensajes(antes);
    ASSERT_EQ(m.size(), 1u) << mensajes_->Last().Text;
    // All 13 bare addresses must reach the server in the order typed, so shortening the stored
    // text must not shorten the delivery.
    EXPECT_EQ(m[0]["envelope"]["rcpt_tos"], json(esperados));
    const std::string para = m[0]["headers"]["To"];
    EXPECT_NE(para.find("Ana Paz <ana@cliente.test>"), std::string::npos) << para;
    EXPECT_NE(para.find("luis@cliente.test"), std::string::npos) << para;
    const std::string guardado = empresa_.ExecSQL("SELECT EMAIL_ENVIO FROM DOCTOS_EMAIL_PRUEBA WHERE DOCTO_ID = 3").ToString();
    // The stored record is cut to 200 characters: the first 197 of the list as typed, names and
    // spaces included, and three dots that show something was left out.
    EXPECT_EQ(guardado, lista.substr(0, 197) + "...");
}
