/*
 * Builds a system drive for the server in a temporary folder. The connection list and deployment
 * keys are written as plain text, then the settings class, given the same keys, loads and saves
 * its file while SystemDrive points there. That variable belongs to the whole process, so it is
 * put back at the end.
 */
#include "appsserver/rest/drive.h"

#include <cstdlib>

#include "appsserver/config/ConfigServicioBrl.h"

void OlvindraDrive::Write(const std::vector<DriveConnection>& connections, const std::string& authentication,
                          const std::vector<DriveReader>& readers) {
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
    // A connection with inSettings false is in ProgramData.xml but never reaches the settings
    // file, so a test can have a name that is listed yet not configured.
    for (const auto& c : connections)
        if (c.inSettings) config.AddConexion(c.name, c.user, c.password, true);
    config.SetTipoAutenticacion(authentication);
    for (const auto& r : readers) config.AddLectorBiometrico(r.name, r.address);
    config.Save();
    // Unset and empty both arrive here as "", so either one ends as unset.
    if (saved.empty())
        unsetenv("SystemDrive");
    else
        setenv("SystemDrive", saved.c_str(), 1);
}
