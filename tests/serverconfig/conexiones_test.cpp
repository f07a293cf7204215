/*
 * Exercises the list of database connections on a temporary system drive: reading it, selecting a
 * connection, validating new ones and saving. Each test writes the list file first and then lets a
 * TbrlConexiones read it. A connection has to be selected before its path can be asked for, and a
 * failed selection or a deletion leaves none selected. The saved file is also read with the apps
 * server's own class, since both programs share it.
 */
#include "serverconfig/ConexionesBrl.h"

#include <functional>

#include "appsserver/config/ConexionesBrl.h"
#include "drive.h"
#include "platform/ui/MessageService.h"

using brl::sarmesk::TbrlConexiones;
using brl::sarmesk::TProtocolo;
using brl::sarmesk::TTipoAcceso;

namespace {

// Returns the message of the exception that f throws. Without one it returns a fixed text, so a
// missing error fails the comparison and shows why.
std::string Error(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(sin error)";
}

class Conexiones : public SarmeskDrive {};

}  // namespace

TEST_F(Conexiones, LoadSkipsInvalidEntriesSilentlyAndGivesThePaths) {
    // Two entries are meant to be dropped: Sin_Datos has no folder, and Sin_Servidor is remote
    // ("0") without a server. The underscore in a stored name is read as a space, so
    // Nomina_Central is listed as "Nomina Central".
    WriteList(Entry("Remota", "0", "srv/3051", "0", "C:\\Datos\\") + Entry("Local", "1", "", "0", "C:\\Datos\\") +
              Entry("Sin_Datos", "1", "", "0", "") + Entry("Sin_Servidor", "0", "", "0", "/d") +
              Entry("Nomina_Central", "1", "", "0", "/nomina"));
    brl::ui::ScopedMessageSink sink;
    TbrlConexiones c;
    std::vector<std::string> nombres;
    // No Load() comes before this call: the object reads the list by itself.
    c.GetNames(nombres);
    EXPECT_EQ(nombres, (std::vector<std::string>{"Remota", "Local", "Nomina Central"}));
    EXPECT_EQ(sink->Count(), 0u);

    struct Caso {
        const char* nombre;
        const char* ruta;
        const char* servidor;
        TTipoAcceso tipo;
    };
    // Names are matched without regard to case. The stored "srv/3051" turns into "srv:3051", and
    // the folder is appended as it stands, which is why /nomina gives three slashes after "xnet:".
    for (const Caso& k : {Caso{"remota", "inet://srv:3051/C:\\Datos\\", "srv:3051", TTipoAcceso::taRemoto},
                          Caso{"LOCAL", "xnet://C:\\Datos\\", "", TTipoAcceso::taLocal},
                          Caso{"nomina central", "xnet:///nomina", "", TTipoAcceso::taLocal}}) {
        c.SetConexionActual(k.nombre);
        EXPECT_EQ(c.DataBasePath(), k.ruta) << k.nombre;
        EXPECT_EQ(c.ServerName(), k.servidor) << k.nombre;
        EXPECT_EQ(c.TipoAcceso(), k.tipo) << k.nombre;
    }
    EXPECT_EQ(Error([&] { c.SetConexionActual("Sin Datos"); }), "Error al seleccionar conexión. Sin Datos no existe.");
    // The loop left "nomina central" selected, so this shows that a failed selection also drops
    // the previous one.
    EXPECT_FALSE(c.HayConexionActual());
    EXPECT_EQ(Error([&] { c.DataBasePath(); }), "No esta asignada una conexión.");
    EXPECT_EQ(Error([&] { c.DirDatos(); }), "No esta asignada una conexión.");
}

TEST_F(Conexiones, AddShowsEachValidationMessageInAWarningBox) {
    WriteList(Entry("Demo", "1", "", "0", "/demo"));
    TbrlConexiones c;
    c.Load();
    struct Caso {
        const char* nombre;
        TTipoAcceso tipo;
        const char* directorio;
        const char* servidor;
        const char* mensaje;  // "" = accepted
    };
    // The order of the checks shows in the fourth case: both folder and server are blank, and the
    // server is the one reported. A local connection needs no server, so "srv" there is ignored.
    const Caso casos[] = {
        {"  ", TTipoAcceso::taLocal, "/d", "", "El nombre de la conexión no es válido."},
        {"DEMO", TTipoAcceso::taLocal, "/d", "", "El nombre de la conexión no es válido."},
        {"Remota", TTipoAcceso::taRemoto, "/d", " ", "El nombre del servidor no es válido."},
        {"Remota", TTipoAcceso::taRemoto, " ", "", "El nombre del servidor no es válido."},
        {"Local", TTipoAcceso::taLocal, " ", "srv", "El directorio de datos de la conexión no es válido."},
        {"Local", TTipoAcceso::taLocal, "/l", "srv", ""},
        {"Remota", TTipoAcceso::taRemoto, "/r", "srv/3051", ""},
    };
    for (const Caso& k : casos) {
        brl::ui::ScopedMessageSink sink;
        // A refused entry must not stay in the list. "Local" and "Remota" are refused first and
        // accepted later, which a leftover would block as a duplicate name.
        bool ok = c.Add(k.nombre, k.tipo, k.directorio, TProtocolo::prSPX, k.servidor);
        EXPECT_EQ(ok, std::string(k.mensaje).empty()) << k.nombre;
        if (ok) {
            EXPECT_EQ(sink->Count(), 0u);
        } else {
            ASSERT_EQ(sink->Count(), 1u) << k.nombre;
            EXPECT_EQ(sink->Last().Text, k.mensaje);
            EXPECT_EQ(sink->Last().Type, 0);  // warning
        }
    }
    // A local connection keeps no server and uses TCP.
    c.SetConexionActual("Local");
    EXPECT_EQ(c.ServerName(), "");
    EXPECT_EQ(c.Protocolo(), TProtocolo::prTCP);
    c.SetConexionActual("Remota");
    EXPECT_EQ(c.Protocolo(), TProtocolo::prSPX);
    // The deletion ignores case too. Remota was the selected connection, so none is selected
    // afterwards, and Demo and Local make the count of 2.
    c.Delete("remota");
    EXPECT_FALSE(c.HayConexionActual());
    EXPECT_EQ(c.Count(), 2);
}

TEST_F(Conexiones, SaveWritesWhatBothVariantsRead) {
    WriteList(Entry("Vieja", "1", "", "0", "/vieja"));
    {
        TbrlConexiones c;
        c.Load();
        c.Delete("Vieja");
        ASSERT_TRUE(c.Add("Nomina Central", TTipoAcceso::taLocal, "/nomina", TProtocolo::prTCP, ""));
        ASSERT_TRUE(c.Add("Remota", TTipoAcceso::taRemoto, "/r", TProtocolo::prTCP, "srv/3051"));
        c.Save();
    }
    // A new object, made after the first one is gone, can only know these names from the saved
    // file.
    TbrlConexiones mia;
    std::vector<std::string> nombres;
    mia.GetNames(nombres);
    EXPECT_EQ(nombres, (std::vector<std::string>{"Nomina Central", "Remota"}));
    brl::TbrlConexiones servidor;  // the apps server's own reading of the file
    servidor.Load();
    servidor.SetConexionActual("Remota");
    // The folder /r follows the slash that ends the server part, hence the two slashes.
    EXPECT_EQ(servidor.DataBasePath(), "inet://srv:3051//r");
    servidor.SetConexionActual("Nomina Central");
    EXPECT_EQ(servidor.DataBasePath(), "xnet:///nomina");
    EXPECT_EQ(servidor.Count(), 2);
}
