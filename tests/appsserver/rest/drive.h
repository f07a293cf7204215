#pragma once
// A system drive for olvindra in a test: connection list, deployment keys and the
// settings file (written with the server's own settings class).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "appsserver/config/ConfigServicioBrl.h"
#include "support/test_env.h"

struct DriveConnection {
    std::string name;
    std::string folder;        // Directorio_de_datos
    std::string server;        // empty: local
    std::string user = "SYSDBA";
    std::string password = "masterkey";
    bool inSettings = true;  // false: only in the connection list
};

class OlvindraDrive {
public:
    OlvindraDrive() : dir_("olvindra-drive") {}
    const std::filesystem::path& Path() const { return dir_.path(); }
    std::filesystem::path Folder() const { return dir_.path() / "ProgramData" / "Brelanto"; }

    void Write(const std::vector<DriveConnection>& connections, const std::string& authentication = "C") {
        std::filesystem::create_directories(Folder());
        std::string list;
        for (const auto& c : connections) {
            std::string element = brl::TbrlConfigServicio::NombreElemento(c.name);
            list += "<" + element + "><Tipo_de_acceso>" + (c.server.empty() ? "1" : "0") +
                    "</Tipo_de_acceso><Nombre_del_servidor>" + c.server + "</Nombre_del_servidor><Protocolo>0" +
                    "</Protocolo><Directorio_de_datos>" + c.folder + "</Directorio_de_datos></" + element + ">";
        }
        brl::test::WriteFile(Folder() / "ProgramData.xml",
                             "<?xml version=\"1.0\"?><Configuracion><LocalMachine><Software><Brelanto><Conexiones>" +
                                 list + "</Conexiones></Brelanto></Software></LocalMachine></Configuracion>");
        brl::test::WriteFile(Folder() / "AjustesDespliegue.conf",
                             "ClaveConfiguracion1=" + Key1() + "\nClaveConfiguracion2=" + Key2() + "\n");
        // The settings class reads the system drive from the environment.
        std::string saved = std::getenv("SystemDrive") ? std::getenv("SystemDrive") : "";
        setenv("SystemDrive", dir_.path().c_str(), 1);
        brl::TbrlConfigServicio config;
        config.SetClaves(Key1(), Key2());
        config.Load();
        for (const auto& c : connections)
            if (c.inSettings) config.AddConexion(c.name, c.user, c.password, true);
        config.SetTipoAutenticacion(authentication);
        config.Save();
        if (saved.empty())
            unsetenv("SystemDrive");
        else
            setenv("SystemDrive", saved.c_str(), 1);
    }

    static std::string Key1() { return "clave_prueba"; }
    static std::string Key2() { return "llave_test"; }

private:
    brl::test::TempDir dir_;
};
