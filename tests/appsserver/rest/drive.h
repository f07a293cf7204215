#pragma once
// A system drive for olvindra in a test: connection list, deployment keys and the
// settings file (written with the server's own settings class; brl_appsserver_test_support).
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.h"

struct DriveConnection {
    std::string name;
    std::string folder;        // Directorio_de_datos
    std::string server = {};   // empty: local
    std::string user = "SYSDBA";
    std::string password = "masterkey";
    bool inSettings = true;  // false: only in the connection list
};

// A biometric reader of the settings file.
struct DriveReader {
    std::string name;
    std::string address;
};

class OlvindraDrive {
public:
    OlvindraDrive() : dir_("olvindra-drive") {}
    const std::filesystem::path& Path() const { return dir_.path(); }
    std::filesystem::path Folder() const { return dir_.path() / "ProgramData" / "Brelanto"; }

    void Write(const std::vector<DriveConnection>& connections, const std::string& authentication = "C",
               const std::vector<DriveReader>& readers = {});

    static std::string Key1() { return "clave_prueba"; }
    static std::string Key2() { return "llave_test"; }

private:
    brl::test::TempDir dir_;
};
