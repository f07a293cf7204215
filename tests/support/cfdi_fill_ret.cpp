// cfdi-fill-ret: fills and seals a withholding certificate from a company database
// and prints its XML, for the tests.
//   cfdi-fill-ret [--version 1.0|2.0] [--empresa NOMBRE] DATABASE CONSTANCIA_RET_ID
// The company data and the sealing key are the company's own (its settings registry);
// NOMBRE is the company's short name (the database file's name by default). The
// database user is ISC_USER (SYSDBA) with ISC_PASSWORD (masterkey). Exit code 1 with
// the message on standard error when anything fails; nothing is written then.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/fillers/CfdiConstRetBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/RegistryBrl.h"

namespace {

std::string Entorno(const char* nombre, const char* predeterminado) {
    const char* v = std::getenv(nombre);
    return v && *v ? v : predeterminado;
}

int Llena(const std::string& version, std::string empresa, const std::string& base, int id) {
    if (empresa.empty()) empresa = std::filesystem::path(base).stem().string();
    brl::TbrlDADatabase db;
    db.SetDatabase(base);
    db.DBParams() = {"user_name=" + Entorno("ISC_USER", "SYSDBA"), "password=" + Entorno("ISC_PASSWORD", "masterkey")};
    db.Open();
    brl::TbrlRegistry registry;
    registry.SetDataBase(&db);
    brl::TbrlDatosEmpresa datos;
    datos.SetRegistry(&registry);
    datos.LeeDatos();
    brl::TbrlCertificado certificado;
    certificado.SetRegistryConfig(&registry);
    certificado.SetDatosEmpresa(&datos);
    if (certificado.LoadKeys(empresa) != 0)
        throw std::runtime_error("no se pudieron cargar el certificado y la llave privada de " + empresa);
    brl::TbrlDATransaction tr;
    tr.TRParams() = {"read_committed", "rec_version", "nowait"};
    tr.SetDefaultDatabase(&db);
    tr.StartTransaction();
    brl::TbrlCfdiConstRet doc;
    doc.SetVersionEsquema(version);
    doc.SetCertificado(&certificado);
    doc.SetFillerSis("", &tr);
    doc.FillFromDoc(id, true);
    doc.FillFromDoc(id, false);
    std::string xml = doc.GetXMLAsString();
    tr.Commit();
    std::cout << xml;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string version = "2.0", empresa;
    int i = 1;
    for (; i + 1 < argc && std::string(argv[i]).rfind("--", 0) == 0; i += 2) {
        std::string opcion = argv[i];
        if (opcion == "--version")
            version = argv[i + 1];
        else if (opcion == "--empresa")
            empresa = argv[i + 1];
        else
            break;
    }
    if (argc - i != 2) {
        std::cerr << "uso: cfdi-fill-ret [--version 1.0|2.0] [--empresa NOMBRE] BASE CONSTANCIA_RET_ID\n";
        return 2;
    }
    try {
        return Llena(version, empresa, argv[i], std::stoi(argv[i + 1]));
    } catch (const std::exception& e) {
        std::cerr << "cfdi-fill-ret: " << e.what() << "\n";
        return 1;
    }
}
