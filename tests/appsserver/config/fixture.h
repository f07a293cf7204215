/*
 * Gives each settings test its own drive: SetUp points the environment at a temporary folder, and
 * the helpers write the connection list and key texts where the classes look for them. SetUp must
 * run before the helpers, as it creates their folder.
 */
#pragma once
// A temporary system drive with the product's folder, for the settings tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_env.h"

class SystemDriveTest : public ::testing::Test {
protected:
    brl::test::TempDir drive{"brlconfig"};
    std::filesystem::path Folder() const { return drive.path() / "ProgramData" / "Brelanto"; }
    void SetUp() override {
        // Both spellings are set because environment names are case-sensitive on POSIX systems.
        setenv("SystemDrive", drive.path().c_str(), 1);
        setenv("SYSTEMDRIVE", drive.path().c_str(), 1);
        // Keeps a value from the surrounding shell out of the tests.
        unsetenv("BRL_AJUSTES_DESPLIEGUE");
        std::filesystem::create_directories(Folder());
    }
    void WriteList(const std::string& conexiones) {
        brl::test::WriteFile(Folder() / "ProgramData.xml",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuracion><LocalMachine><Software>"
                             "<Brelanto><Conexiones>" +
                                 conexiones + "</Conexiones></Brelanto></Software></LocalMachine></Configuracion>");
    }
    // Nothing is escaped, so tests can pass raw references or bytes.
    static std::string Entry(const std::string& element, const std::string& tipo, const std::string& servidor,
                             const std::string& protocolo, const std::string& directorio) {
        return "<" + element + "><Tipo_de_acceso>" + tipo + "</Tipo_de_acceso><Nombre_del_servidor>" + servidor +
               "</Nombre_del_servidor><Protocolo>" + protocolo + "</Protocolo><Directorio_de_datos>" + directorio +
               "</Directorio_de_datos></" + element + ">";
    }
    void WriteKeys(const std::string& k1 = "clave_prueba", const std::string& k2 = "llave_test") {
        brl::test::WriteFile(Folder() / "AjustesDespliegue.conf",
                             "# claves\nClaveConfiguracion1=" + k1 + "\nClaveConfiguracion2=" + k2 + "\n");
    }
};
