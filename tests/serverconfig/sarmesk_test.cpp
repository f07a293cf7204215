/*
 * Drives the settings window of the apps server against demo databases and a simulated biometric
 * reader. The usual path is to write a settings file, show the form, change rows or check boxes,
 * press the accept button and read the file back with TbrlConfigServicio. Message boxes go to a
 * sink, so the tests compare their texts and types without anyone closing them. The sink is
 * created before the form and therefore outlives it. Where a save must be refused, the file is
 * compared byte for byte with its earlier content.
 */
#include "serverconfig/SarmeskFrm.h"

#include <chrono>
#include <thread>
#include <tuple>

#include <QCheckBox>
#include <QImage>
#include <QPixmap>
#include <QTabWidget>
#include <QTableWidget>

#include "appsserver/config/ConfigServicioBrl.h"
#include "common/ui/QtTestApp.h"
#include "drive.h"
#include "platform/biometric/ReaderSimulator.h"
#include "platform/ui/MessageService.h"
#include "support/FbFixture.h"
#include "support/FbServer.h"

using brl::TbrlConfigServicio;
using brl::sarmesk::TSarmeskForm;

namespace {

// Databases and simulator live for the whole suite, while the system drive with its connection
// list is prepared again before each test. A test may change the settings file freely but should
// leave the databases as they were.
class Sarmesk : public SarmeskDrive {
protected:
    static void SetUpTestSuite() {
        // One set of databases serves all tests through the static pointers, which are only valid
        // between SetUpTestSuite and TearDownTestSuite.
        dbs = new brl::test::FbDatabases({}, "DEMO");
        sim = new brl::biometric::ReaderSimulator();
        // Every reader connection of this program goes to the simulator's port.
        setenv("BRL_PUERTO_PRUEBA_LECTOR", std::to_string(sim->Port()).c_str(), 1);
    }
    static void TearDownTestSuite() {
        // The variable goes first, so nothing is pointed at the simulator's port once the
        // simulator is deleted.
        unsetenv("BRL_PUERTO_PRUEBA_LECTOR");
        delete sim;
        delete dbs;
        // Clearing the pointers leaves no dangling address behind if the suite is set up again, as
        // with repeated runs.
        sim = nullptr;
        dbs = nullptr;
    }
    void SetUp() override {
        // The base class has to run first: it prepares the drive and the keys that the list and
        // the settings rely on.
        SarmeskDrive::SetUp();
        // Demo and Segunda share one folder, so both reach a working database under different
        // names. Sin_Base points to the folder "nada", which is not created here, and serves as
        // the connection that cannot be opened.
        WriteList(Entry("Demo", "1", "", "0", dbs->Root().string()) +
                  Entry("Segunda", "1", "", "0", dbs->Root().string()) +
                  Entry("Sin_Base", "1", "", "0", (drive.path() / "nada").string()));
    }
    // The demo's settings: connection Demo as SYSDBA, credentials only, reader Demo.
    void WriteDemoSettings(const std::string& tipo = "C") {
        TbrlConfigServicio c;
        // Loading first makes this an edit of the present file, so the helper can be called again
        // with another authentication type over settings that already hold Demo.
        c.Load();
        ASSERT_NE(c.AddConexion("Demo", "SYSDBA", "masterkey", true), nullptr);
        c.SetTipoAutenticacion(tipo);
        c.AddLectorBiometrico("Demo", "127.0.0.1");
        c.Save();
    }
    // Returns the texts in the order shown. Comparing the whole list also proves that no further
    // message appeared.
    static std::vector<std::string> Textos(const brl::ui::HeadlessMessageSink& s) {
        std::vector<std::string> r;
        for (const auto& m : s.Messages()) r.push_back(m.Text);
        return r;
    }
    // Walks the form's live table from first to last, so its current row has moved when this
    // returns.
    static std::vector<std::string> Columna(brl::memtable::MemTable& t, const char* campo) {
        std::vector<std::string> r;
        for (t.First(); !t.Eof(); t.Next()) r.push_back(t.FieldByName(campo).AsString());
        return r;
    }
    static inline brl::test::FbDatabases* dbs = nullptr;
    static inline brl::biometric::ReaderSimulator* sim = nullptr;
};

}  // namespace

TEST_F(Sarmesk, EditedSettingsAreReadBackByTheAppsServersSettingsClass) {
    WriteDemoSettings();
    brl::ui::ScopedMessageSink sink;
    TSarmeskForm forma;
    forma.show();
    // The names offered come from the connection list, unreachable ones included, and not from the
    // settings, which only hold Demo.
    EXPECT_EQ(forma.NombresConexiones(), (std::vector<std::string>{"Demo", "Segunda", "Sin Base"}));
    EXPECT_EQ(Columna(forma.dtstConfiguracion(), "CONEXION"), std::vector<std::string>{"Demo"});
    EXPECT_EQ(Columna(forma.dtstConfiguracion(), "PASSWORD"), std::vector<std::string>{"masterkey"});
    EXPECT_EQ(Columna(forma.dtstDispositivos(), "DIRECCION"), std::vector<std::string>{"127.0.0.1"});
    EXPECT_FALSE(forma.chkBiometrico()->isChecked());
    EXPECT_TRUE(forma.chkCredenciales()->isChecked());
    // The grid shows the password as asterisks.
    EXPECT_EQ(forma.gridConexiones()->item(0, 2)->text().toStdString(), "*********");

    // Typed in lower case, stored and tested in upper case.
    ASSERT_TRUE(forma.CapturaConexion("Segunda", "sysdba", "otra-clave")) << testing::PrintToString(Textos(*sink));
    // A captured reader is contacted before it is accepted. This works because the simulator
    // answers for 127.0.0.1.
    ASSERT_TRUE(forma.CapturaDispositivo("Lector-2", "127.0.0.1")) << testing::PrintToString(Textos(*sink));
    // Credentials are already on from the demo's "C". With biometrics added, the stored type
    // becomes "A", checked at the end.
    forma.chkBiometrico()->setChecked(true);
    ASSERT_TRUE(forma.btnAceptarClick()) << testing::PrintToString(Textos(*sink));
    EXPECT_EQ(sink->Last().Text, "Configuración guardada correctamente.");
    EXPECT_EQ(sink->Last().Type, 2);
    EXPECT_TRUE(std::filesystem::exists(Folder() / "ServicioBrelanto.~001~"));  // the previous file
    std::string texto = brl::test::ReadFile(Settings());
    // Neither password may stand in the file as plain text, yet the settings class has to give
    // both back below.
    EXPECT_EQ(texto.find("otra-clave"), std::string::npos);
    EXPECT_EQ(texto.find("masterkey"), std::string::npos);

    TbrlConfigServicio leida;
    leida.Load();
    EXPECT_EQ(leida.GetNombresConexiones(), (std::vector<std::string>{"Demo", "Segunda"}));
    // Only the user name is turned to upper case: "sysdba" comes back as SYSDBA, whereas the
    // password keeps its lower case.
    EXPECT_EQ(leida.GetDatosConexion("Segunda").Usuario, "SYSDBA");
    EXPECT_EQ(leida.GetDatosConexion("Segunda").Contrasena, "otra-clave");
    EXPECT_EQ(leida.GetDatosConexion("Demo").Contrasena, "masterkey");
    EXPECT_EQ(leida.GetNombresLectoresBiometricos(), (std::vector<std::string>{"Demo", "Lector-2"}));
    EXPECT_EQ(leida.GetDatosLectorBiometrico("Lector-2").DireccionIP, "127.0.0.1");
    EXPECT_EQ(leida.TipoAutenticacion(), "A");
}

TEST_F(Sarmesk, ConnectionTestLogsInOnTheConfigurationDatabase) {
    brl::ui::ScopedMessageSink sink;
    TSarmeskForm forma;
    // The connection name may differ in case from the list, and a test that succeeds shows no
    // message.
    EXPECT_TRUE(forma.ProbarConexion("demo", "SYSDBA", "masterkey"));
    EXPECT_EQ(sink->Count(), 0u);

    struct Caso {
        const char* conexion;
        const char* mensaje;
        int tipo;
    };
    // The two failures differ in message type: a listed connection whose database cannot be opened
    // gives 4, a name that is not in the list gives 1.
    for (const Caso& k : {Caso{"Sin Base", "No es posible establecer comunicación con la conexión", 4},
                          Caso{"Nada", "Error al seleccionar conexión. Nada no existe.", 1}}) {
        sink->Clear();
        EXPECT_FALSE(forma.ProbarConexion(k.conexion, "SYSDBA", "masterkey")) << k.conexion;
        ASSERT_EQ(sink->Count(), 1u) << k.conexion;
        EXPECT_EQ(sink->Last().Text, k.mensaje);
        EXPECT_EQ(sink->Last().Type, k.tipo);
    }
}

TEST_F(Sarmesk, WrongPasswordOnTheFirebirdServerIsRefused) {
    // Without an installed server the test is skipped, not failed, as there would be nothing to
    // refuse the password.
    if (!brl::test::FbServer::Available()) GTEST_SKIP() << "the Firebird server is not installed";
    brl::test::FbServer server;
    // The connection entry names only the data folder. The database that the login test opens is
    // System/Config.fdb below it, so both have to exist before the form tries.
    std::filesystem::create_directories(server.DataDir() / "System");
    brl::test::CreateFbDatabase(server.DataDir() / "System" / "Config.fdb", "config");
    // The entry is remote, with the server written as host/port. The port is asked from the
    // running server because it is not fixed.
    WriteList(Entry("Servidor", "0", "127.0.0.1/" + std::to_string(server.Port()), "0", server.DataDir().string()));
    brl::ui::ScopedMessageSink sink;
    TSarmeskForm forma;
    EXPECT_FALSE(forma.ProbarConexion("Servidor", "SYSDBA", "no-es-la-clave"));
    ASSERT_EQ(sink->Count(), 1u);
    // A wrong password gives the same text as a database that cannot be reached, so the user
    // cannot tell the two apart from the message.
    EXPECT_EQ(sink->Last().Text, "No es posible establecer comunicación con la conexión");
    sink->Clear();
    // The same form, connection and user succeed with the right password, which shows that the
    // password alone caused the refusal above.
    EXPECT_TRUE(forma.ProbarConexion("Servidor", "SYSDBA", server.SysdbaPassword()));
    EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(Sarmesk, ReaderTestSpeaksToTheReaderAndAnUnreachableOneStopsTheSave) {
    WriteDemoSettings();
    std::string antes = brl::test::ReadFile(Settings());
    brl::ui::ScopedMessageSink sink;
    TSarmeskForm forma;
    forma.show();
    // Showing the form may already have talked to the reader. After this, any command recorded
    // must come from ProbarLector.
    sim->ClearCommands();
    EXPECT_TRUE(forma.ProbarLector("127.0.0.1"));
    EXPECT_EQ(sink->Count(), 0u);
    EXPECT_FALSE(sim->Commands().empty());

    // Nothing listens on 127.0.0.2: the row is refused.
    EXPECT_FALSE(forma.CapturaDispositivo("Apagado", "127.0.0.2"));
    EXPECT_EQ(sink->Last().Text, "No fue posible establecer comunicación con el lector biométrico.");
    EXPECT_EQ(sink->Last().Type, 1);
    // The refused row is not kept: only the demo's reader remains. The form has also switched to
    // page 1, the readers, where the problem is.
    EXPECT_EQ(forma.dtstDispositivos().RecordCount(), 1);
    EXPECT_EQ(forma.Paginas()->currentIndex(), 1);

    // A stored reader that no longer answers stops the save though every connection passed.
    {
        // The unreachable reader is stored through the settings class because the form itself
        // would refuse such a row, as just seen.
        TbrlConfigServicio c;
        c.Load();
        c.AddLectorBiometrico("Apagado", "127.0.0.2");
        c.Save();
    }
    // Read again after that change, so the last check compares with the file as it was right
    // before the accept button.
    antes = brl::test::ReadFile(Settings());
    // The first form loaded its rows before the second reader was stored, so a new one is needed
    // to see both.
    TSarmeskForm otra;
    otra.show();
    ASSERT_EQ(otra.dtstDispositivos().RecordCount(), 2);
    sink->Clear();
    EXPECT_FALSE(otra.btnAceptarClick());
    // A single message means that the connection tests, which also run on accepting, had nothing
    // to report.
    EXPECT_EQ(Textos(*sink), std::vector<std::string>{"No fue posible establecer comunicación con el lector biométrico."});
    EXPECT_EQ(otra.Paginas()->currentIndex(), 1);
    EXPECT_EQ(brl::test::ReadFile(Settings()), antes);
}

TEST_F(Sarmesk, StoredRowWithoutPasswordIsLoadedAndSavingAsksForIt) {
    // The file is written by hand to get rows that the form would not accept: Demo has a user but
    // no password, Segunda has an empty user and no password either.
    brl::test::WriteFile(Settings(),
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><Conexiones>"
                         "<Demo><UsuarioBD>SYSDBA</UsuarioBD></Demo><Segunda><UsuarioBD></UsuarioBD></Segunda>"
                         "</Conexiones><TipoAutenticacion>A</TipoAutenticacion>"
                         "<LectoresBiometricos><Entrada><DireccionIP>127.0.0.1</DireccionIP></Entrada>"
                         "</LectoresBiometricos></Settings>");
    std::string antes = brl::test::ReadFile(Settings());
    brl::ui::ScopedMessageSink sink;
    TSarmeskForm forma;
    forma.show();
    // Incomplete rows are loaded without complaint and only marked, so the user can open the form
    // and complete them.
    EXPECT_EQ(sink->Count(), 0u);
    EXPECT_EQ(Columna(forma.dtstConfiguracion(), "CONEXION"), (std::vector<std::string>{"Demo", "Segunda"}));
    EXPECT_EQ(Columna(forma.dtstDispositivos(), "NOMBRE"), std::vector<std::string>{"Entrada"});
    EXPECT_TRUE(forma.ConexionIncompleta("Demo"));
    EXPECT_TRUE(forma.ConexionIncompleta("Segunda"));
    EXPECT_TRUE(forma.chkBiometrico()->isChecked());

    EXPECT_FALSE(forma.btnAceptarClick());
    // Saving stops at the first incomplete row. Demo has its user, so the password is what is
    // asked for, and Segunda's missing user is not mentioned yet.
    EXPECT_EQ(Textos(*sink), std::vector<std::string>{"La contraseña no ha sido indicada"});
    EXPECT_EQ(brl::test::ReadFile(Settings()), antes);

    // Completing the rows in the grid lets the save through.
    auto* grid = forma.gridConexiones();
    grid->setCurrentCell(0, 2);
    // The real password travels in the cell's data under UserRole + 1. The visible text only gets
    // asterisks, so setting the text alone would not supply a password.
    grid->item(0, 2)->setData(Qt::UserRole + 1, "masterkey");
    grid->item(0, 2)->setText("*********");
    grid->setCurrentCell(1, 1);  // leaving the row posts it
    EXPECT_FALSE(forma.ConexionIncompleta("Demo"));
    EXPECT_TRUE(forma.ConexionIncompleta("Segunda"));
    grid->setCurrentCell(1, 1);
    // Typed in lower case on purpose: the saved user is expected as SYSDBA below.
    grid->item(1, 1)->setText("sysdba");
    grid->item(1, 2)->setData(Qt::UserRole + 1, "masterkey");
    // No other row is entered after this one, so nothing posts it by itself and the post is asked
    // for explicitly.
    ASSERT_TRUE(forma.PostConexion()) << testing::PrintToString(Textos(*sink));
    EXPECT_FALSE(forma.ConexionIncompleta("Segunda"));
    sink->Clear();
    ASSERT_TRUE(forma.btnAceptarClick()) << testing::PrintToString(Textos(*sink));
    TbrlConfigServicio leida;
    // Read without a Load() before it: the settings object fetches the file on first use.
    EXPECT_EQ(leida.GetDatosConexion("Demo").Contrasena, "masterkey");
    EXPECT_EQ(leida.GetDatosConexion("Segunda").Usuario, "SYSDBA");
    EXPECT_EQ(leida.GetNombresLectoresBiometricos(), std::vector<std::string>{"Entrada"});
}

TEST_F(Sarmesk, RowChecksAndAuthenticationChoice) {
    WriteDemoSettings();
    std::string antes = brl::test::ReadFile(Settings());
    brl::ui::ScopedMessageSink sink;
    TSarmeskForm forma;
    forma.show();
    struct Caso {
        const char* conexion;
        const char* usuario;
        const char* password;
        const char* mensaje;
    };
    // Each case leaves out one value, in the order in which the fields are filled. The last one is
    // complete but repeats Demo in capitals, which shows that duplicates are found without regard
    // to case.
    for (const Caso& k : {Caso{"", "SYSDBA", "x", "La conexión no ha sido indicada"},
                          Caso{"Segunda", "", "x", "El usuario no ha sido indicado"},
                          Caso{"Segunda", "SYSDBA", "", "La contraseña no ha sido indicada"},
                          Caso{"DEMO", "SYSDBA", "masterkey",
                               "Esta conexión ya se encuentra registrado en la configuración.\rVerifíquela antes de "
                               "continuar."}}) {
        // The sink gathers messages until it is cleared. Without this the second case would find
        // two texts and fail.
        sink->Clear();
        EXPECT_FALSE(forma.CapturaConexion(k.conexion, k.usuario, k.password)) << k.mensaje;
        EXPECT_EQ(Textos(*sink), std::vector<std::string>{k.mensaje});
        EXPECT_EQ(forma.Paginas()->currentIndex(), 0);
    }
    forma.miEliminarConexionClick();  // drops the pending row
    // A refused connection stays in the grid as a row still being edited. Dropping it leaves the
    // one stored row.
    EXPECT_EQ(forma.gridConexiones()->rowCount(), 1);
    for (const auto& [nombre, direccion, mensaje] :
         {std::tuple{"", "127.0.0.1", "El nombre no ha sido indicado"},
          std::tuple{"Otro", "", "La dirección IP no ha sido indicada"},
          std::tuple{"demo", "127.0.0.1",
                     "Este dispositivo ya se encuentra registrado en la configuración.\rVerifíquelo antes de "
                     "continuar."}}) {
        sink->Clear();
        EXPECT_FALSE(forma.CapturaDispositivo(nombre, direccion)) << mensaje;
        EXPECT_EQ(Textos(*sink), std::vector<std::string>{mensaje});
        EXPECT_EQ(forma.Paginas()->currentIndex(), 1);
    }
    // Drops the pending reader row in the same way, so that the next removal hits the stored
    // reader and not this leftover.
    forma.miEliminarDispositivoClick();

    // The last reader removed: biometric cleared and disabled; with credentials off too
    // nothing is saved.
    forma.chkBiometrico()->setChecked(true);
    // The removal acts on the current row, so the remaining reader has to be selected first.
    forma.gridDispositivos()->setCurrentCell(0, 0);
    forma.miEliminarDispositivoClick();
    EXPECT_EQ(forma.dtstDispositivos().RecordCount(), 0);
    EXPECT_FALSE(forma.chkBiometrico()->isChecked());
    EXPECT_FALSE(forma.chkBiometrico()->isEnabled());
    forma.chkCredenciales()->setChecked(false);
    sink->Clear();
    // Biometrics went off with the last reader and credentials were just cleared, so no way to log
    // in is left and the save is refused.
    EXPECT_FALSE(forma.btnAceptarClick());
    EXPECT_EQ(Textos(*sink), std::vector<std::string>{"Debe seleccionar al menos un tipo de autenticación."});
    EXPECT_EQ(sink->Last().Type, 4);
    EXPECT_EQ(brl::test::ReadFile(Settings()), antes);

    // Check boxes from the stored value.
    for (const auto& [tipo, biometrico, credenciales] :
         {std::tuple{"A", true, true}, std::tuple{"B", true, false}, std::tuple{"C", false, true},
          std::tuple{"", false, true}, std::tuple{"X", false, false}}) {
        // An empty stored type is shown like "C", credentials only, while an unknown one such as
        // "X" leaves both boxes clear.
        WriteDemoSettings(tipo);
        TSarmeskForm otra;
        // FormShow is called directly, which loads the settings into the controls without putting
        // a window on the screen.
        otra.FormShow();
        EXPECT_EQ(otra.chkBiometrico()->isChecked(), biometrico) << tipo;
        EXPECT_EQ(otra.chkCredenciales()->isChecked(), credenciales) << tipo;
    }
}

TEST(SarmeskNombreLector, OnlyLettersDigitsDashAndUnderscore) {
    // Character 8 is the backspace key. It has to pass the filter or a typed name could not be
    // corrected.
    for (char32_t c : {U'a', U'Z', U'0', U'9', U'-', U'_', char32_t(8)})
        EXPECT_TRUE(TSarmeskForm::TeclaNombreLectorValida(c)) << static_cast<int>(c);
    // A reader's name becomes an element name in the settings file, like Entrada in the test
    // above, and a space, "/", "<" or "&" would break that. Accented letters are refused too.
    for (char32_t c : {U' ', U'á', U'ñ', U'.', U'/', U'<', U'&'})
        EXPECT_FALSE(TSarmeskForm::TeclaNombreLectorValida(c)) << static_cast<int>(c);
}

TEST_F(Sarmesk, ShiftUpdateStartsTheProgramWithoutWaiting) {
    brl::ui::ScopedMessageSink sink;
    TSarmeskForm forma;
    // The three stages follow the order of the checks: no variable, then a folder without the
    // program, then a program that runs.
    unsetenv("APP_NOMINA_BRELANTO");
    EXPECT_FALSE(forma.btnFaltasAutClick());
    EXPECT_EQ(sink->Last().Text, "Hubo un problema al actualizar los turnos. La variable de entorno "
                                 "APP_NOMINA_BRELANTO no está definida.");
    // The folder is still empty at this point, which gives the second failure. It is removed when
    // the test ends, so the program has to be finished by then.
    brl::test::TempDir app("faltrino");
    setenv("APP_NOMINA_BRELANTO", app.path().c_str(), 1);
    EXPECT_FALSE(forma.btnFaltasAutClick());
    EXPECT_EQ(sink->Last().Text, "Hubo un problema al actualizar los turnos. No se encontró el programa " +
                                     (app.path() / "Faltrino").string() + ".");
    EXPECT_EQ(sink->Last().Type, 1);

    // The program records its arguments and waits to be released: the window does not wait.
    auto marca = app.path() / "corrio";
    auto libera = app.path() / "libera";
    auto fin = app.path() / "fin";
    // The script writes its argument count to corrio, then looks for libera every 0.1 seconds, at
    // most 600 times or about a minute, and finally creates fin. The limit keeps it from running
    // on forever if the test stops early.
    brl::test::WriteFile(app.path() / "Faltrino", "#!/bin/sh\nn=0\necho \"$#\" > '" + marca.string() +
                                                      "'\nwhile [ ! -f '" + libera.string() +
                                                      "' ] && [ \"$n\" -lt 600 ]; do n=$((n+1)); sleep 0.1; done\ntouch '" + fin.string() + "'\n");
    // The file is written without the right to execute, so the owner gets it here before the form
    // starts the program.
    std::filesystem::permissions(app.path() / "Faltrino", std::filesystem::perms::owner_all);
    // libera does not exist yet, so the script is still in its loop. A form that waited for it
    // would hang here for about a minute.
    EXPECT_TRUE(forma.btnFaltasAutClick());
    EXPECT_EQ(sink->Last().Text, "Se actualizaron los turnos correctamente.");
    EXPECT_EQ(sink->Last().Type, 2);
    // Polls up to 300 times with 20 ms between, about 6 seconds, because the program starts on its
    // own time. The script is released only after this.
    for (int i = 0; i < 300 && !std::filesystem::exists(marca); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    brl::test::WriteFile(libera, "");
    for (int i = 0; i < 300 && !std::filesystem::exists(fin); ++i)  // it ends before its folder goes
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(marca));
    // "0" is the script's count of its arguments: the program is started without any.
    EXPECT_EQ(brl::test::ReadFile(marca), "0\n");
    unsetenv("APP_NOMINA_BRELANTO");
}

TEST_F(Sarmesk, ScreenshotOfTheWindowOnTheDemoSettings) {
    WriteDemoSettings();
    brl::ui::ScopedMessageSink sink;
    TSarmeskForm forma;
    forma.show();
    // Stored under the build folder and not on the temporary drive, so the picture can still be
    // looked at after the run.
    const auto png = brl::test::BinaryDir() / "screenshots" / "sarmesk.png";
    std::filesystem::create_directories(png.parent_path());
    ASSERT_TRUE(forma.grab().save(QString::fromStdString(png.string())));
    // Loads the picture from disk again, so the sizes below are those of the saved file. They only
    // rule out an empty or collapsed window and do not compare its content.
    QImage img(QString::fromStdString(png.string()));
    EXPECT_GT(img.width(), 300);
    EXPECT_GT(img.height(), 200);
}
