// The interactive export of a stored CFDI: the folder the dialog returns gets the file
// and becomes the company's default, proposed the next time; a cancelled dialog does
// nothing; a folder that cannot be written says why. The Qt folder dialog, offscreen.
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cfdi/documents/ExportadorCfdBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/SelCarpetaBrl.h"
#include "common/ui/ShBrowseU.h"
#include "platform/ui/MessageService.h"
#include "support/FbFixture.h"
#include "support/test_env.h"

namespace brl {
namespace {

namespace fs = std::filesystem;
// The name is built from the stored row and the company's RFC: "EKU-900317 3C9" without its
// punctuation, 'TR' written out as Traslado, series A with folio 12, and the day 2026-02-01 as
// 20260201.
const char* const kArchivo = "EKU9003173C9_Traslado_A12_20260201.xml";

// The database serves the whole suite, while the temporary root folder, the connection and the
// exporter are new for each test.
class ExportaCarpeta : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(
            std::vector{test::SourceDir() / "tests" / "cfdi" / "fillers" / "fixture" / "empresa_cfdi.sql"});
        // A connection used only to add the rows. It closes when this function ends, before any
        // test opens its own.
        TbrlDADatabase db;
        db.SetDatabase(dbs_->Company().string());
        db.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        db.Open();
        db.ExecSQL("INSERT INTO FOLIOS_FISCALES (FOLIOS_FISCALES_ID, SERIE) VALUES (1, 'A')");
        // This row, with id 1, is the document that ExportaCfd(1) writes. Its values follow the
        // column order of the table.
        db.ExecSQL("INSERT INTO USOS_FOLIOS_FISCALES VALUES (1, 1, 12, '2026-02-01 10:00:00', 'TR', 1, 'U1', '<a/>')");
    }
    static void TearDownTestSuite() { dbs_.reset(); }

    void SetUp() override {
        // Points the system drive at this test's temporary folder, so what is kept under that
        // drive does not carry over between tests. It replaces any value the variable already has.
        setenv("SystemDrive", raiz_.path().c_str(), 1);
        // The company name is state of the whole process and decides whose default folder is used.
        // TearDown empties it so later tests do not inherit it.
        ValoresProcesoInicio().NombreEmpresa = "DEMO";
        FDb.SetDatabase(dbs_->Company().string());
        FDb.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        FDb.Open();
        FTr.TRParams() = {"read_committed", "rec_version", "nowait"};
        FTr.SetDefaultDatabase(&FDb);
        FTr.StartTransaction();
        FExp.SetTransaction(&FTr);
        FExp.SetRfcEmpresa("EKU-900317 3C9");
    }
    void TearDown() override {
        if (FTr.InTransaction()) FTr.Rollback();
        ValoresProcesoInicio().NombreEmpresa.clear();
    }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    test::TempDir raiz_{"cfdcarpeta"};
    TbrlDADatabase FDb;
    TbrlDATransaction FTr;
    TbrlExportadorCfd FExp;
};

TEST_F(ExportaCarpeta, WritesToTheChosenFolderAndRemembersIt) {
    // Takes the place of the message service while it is in scope: it answers each folder request
    // with the next queued folder and records the requests and messages for the checks.
    ui::ScopedMessageSink sink;
    const fs::path a = raiz_.path() / "xml a", b = raiz_.path() / "xml b";
    fs::create_directories(a);
    fs::create_directories(b);
    EXPECT_EQ(FExp.GetCarpetaDefault(), "");

    sink->QueueFolder(a.string());
    FExp.ExportaCfd(1);
    EXPECT_TRUE(fs::exists(a / kArchivo));
    ASSERT_EQ(sink->FolderRequests().size(), 1u);
    // A copy, because the list of requests grows with the next exports and a reference into it
    // could stop being valid.
    const ui::FolderRequest r = sink->FolderRequests()[0];
    EXPECT_EQ(r.Caption, "Exportar en formato XML");
    EXPECT_EQ(r.Message, "Seleccione la carpeta donde desea guardar el archivo:");
    // With no default folder yet, the dialog is opened without a proposal.
    EXPECT_EQ(r.InitFolder, "");
    ASSERT_EQ(sink->Count(), 1u);
    EXPECT_EQ(sink->Last().Type, mtInformacion);
    EXPECT_EQ(sink->Last().Text, "El comprobante fiscal digital fue copiado al archivo: " + (a / kArchivo).string() + ".");
    EXPECT_EQ(FExp.GetCarpetaDefault(), a.string());

    // The next export proposes it; the folder chosen then is the new default.
    sink->QueueFolder(b.string());
    FExp.ExportaCfd(1);
    EXPECT_EQ(sink->FolderRequests()[1].InitFolder, a.string());
    EXPECT_TRUE(fs::exists(b / kArchivo));
    EXPECT_EQ(FExp.GetCarpetaDefault(), b.string());

    // Cancelled: nothing written, nothing said, the default kept.
    fs::remove(b / kArchivo);
    // A queued nullopt stands for the person closing the dialog without choosing. The file of the
    // export before was removed, so finding it again would mean that this one wrote something.
    sink->QueueFolder(std::nullopt);
    FExp.ExportaCfd(1);
    EXPECT_FALSE(fs::exists(b / kArchivo));
    // Still the two messages of the earlier exports.
    EXPECT_EQ(sink->Count(), 2u);
    EXPECT_EQ(FExp.GetCarpetaDefault(), b.string());

    // Another company keeps its own folder.
    ValoresProcesoInicio().NombreEmpresa = "OTRA";
    // The default is looked up by the current company name at each call, so the same exporter
    // object gives another answer as soon as the name changes.
    EXPECT_EQ(FExp.GetCarpetaDefault(), "");
    ValoresProcesoInicio().NombreEmpresa = "DEMO";

    // A folder that cannot be written: the reason, after the fixed text.
    const fs::path falta = raiz_.path() / "no existe";
    sink->QueueFolder(falta.string());
    FExp.ExportaCfd(1);
    EXPECT_EQ(sink->Last().Type, mtError);
    // Finding the text at position 0 checks only how the message begins; what follows is the
    // reason from the system, which can vary.
    EXPECT_EQ(sink->Last().Text.rfind("El comprobante fiscal digital no pudo ser copiado a archivo debido al siguiente "
                                      "error: \rError al generar el archivo en formato XML: ",
                                      0),
              0u)
        << sink->Last().Text;
    // The export does not create the folder that is missing.
    EXPECT_FALSE(fs::exists(falta));
}

// Each option adds its own bits to the flags, but some only count next to others, so the cases
// check combinations. sboUseNewUI adds nothing to the new style, and sboNoNewFolderButton and
// sboUAHint give no bits without it. The three options of the fourth case add up to 0x31.
TEST(ShBrowse, OptionsFlagsAndNetworkTexts) {
    TShBrowse b;
    EXPECT_EQ(b.Caption, "Browse for Folder");
    EXPECT_EQ(b.UserMessage, "Select folder");
    const struct {
        TShBrowseOptions opciones;
        std::uint32_t flags;
    } casos[] = {
        {{TShBrowseOption::sboNewDialogStyle}, 0x40},
        {{TShBrowseOption::sboNewDialogStyle, TShBrowseOption::sboUseNewUI}, 0x40},
        {{TShBrowseOption::sboNoNewFolderButton, TShBrowseOption::sboUAHint}, 0},
        {{TShBrowseOption::sboReturnOnlyFSDirs, TShBrowseOption::sboEditBox, TShBrowseOption::sboValidate}, 0x31},
        {{TShBrowseOption::sboBrowseForComputer, TShBrowseOption::sboShareable, TShBrowseOption::sboBrowseIncludeURLs},
         0x9080},
    };
    for (const auto& c : casos) {
        b.SetOptions(c.opciones);
        EXPECT_EQ(b.Flags(), c.flags);
    }
    // Code 1222 has its own text; a code without one, such as 7, is shown with its number.
    EXPECT_EQ(TShBrowse::TextoErrorUnc(1222), "Network unavailable");
    EXPECT_EQ(TShBrowse::TextoErrorUnc(7), "Unknown Error : 7");
    // With no connection made, the property returns this text and not an empty string.
    EXPECT_EQ(b.UNCFolder(), "Not connected");
}

// The service of a person at a display: message boxes are not used here, the folder
// dialog is Qt's.
class ServicioQt : public ui::IMessageService {
public:
    // Answers with the default button and opens no window, so a message box could not block the
    // test.
    int Show(const ui::MessageRequest& r) override { return r.DefaultResult(); }
};

TEST(ShBrowse, QtFolderDialogReturnsTheFolderChosen) {
    // QApplication keeps references to argc and argv, so these variables must live as long as app
    // does.
    int argc = 1;
    char nombre[] = "cfd-carpeta";
    char* argv[] = {nombre, nullptr};
    // The final 0 keeps a platform already chosen in the environment; offscreen is only the
    // default.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    test::TempDir dir("shbrowse");
    fs::create_directories(dir.path() / "destino");
    auto servicio = std::make_shared<ServicioQt>();
    ui::SetMessageService(servicio);
    std::string titulo;
    // A moment for the folder list to fill before the picture.
    QTimer::singleShot(500, [&] {
        // Runs inside the dialog's own event loop, while PreguntaCarpeta is still waiting for an
        // answer. That is why the local variables captured by reference are still alive.
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        titulo = d->windowTitle().toStdString();
        d->resize(620, 380);
        const auto png = test::BinaryDir() / "screenshots" / "sel_carpeta.png";
        fs::create_directories(png.parent_path());
        d->grab().save(QString::fromStdString(png.string()));
        // Nothing is selected inside the new directory, so accepting the dialog returns the
        // directory itself.
        d->setDirectory(QString::fromStdString((dir.path() / "destino").string()));
        // QFileDialog declares accept as protected, while in QDialog it is public. The call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(d)->accept();  // as its "Choose" button
    });
    std::string elegida;
    const bool r = TbrlSelCarpeta::PreguntaCarpeta("Exportar en formato XML",
                                                  "Seleccione la carpeta donde desea guardar el archivo:",
                                                  dir.path().string(), elegida);
    // The service is global, so it is withdrawn before the checks and does not reach other tests.
    ui::SetMessageService(nullptr);
    EXPECT_TRUE(r);
    EXPECT_EQ(titulo, "Exportar en formato XML");
    // Compared as paths and not as text.
    EXPECT_EQ(fs::path(elegida), dir.path() / "destino");
}

}  // namespace
}  // namespace brl
