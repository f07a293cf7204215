// cfdi-probe: a stored CFDI or withholding certificate through the document mappers,
// for the tests.
//   cfdi-probe FILE           the document's original string, exactly (no newline added)
//   cfdi-probe --tfd FILE     the stamp's original string
//   cfdi-probe --verify FILE  "valid" or "invalid": the seal against the document's own certificate
//   cfdi-probe --qr FILE      the text of the document's verification QR code
// Input the mappers do not cover (another root, an unknown version, a complement
// without mapper, no stamp): a message on standard error and exit code 2. A file that
// cannot be read or parsed: exit code 1.
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "cfdi/documents/CompSatMapperFactoryBrl.h"
#include "cfdi/documents/SelloCompSatBrl.h"
#include "common/XmlDataBrl.h"
#include "support/cfdi_probe_retenciones.h"

namespace {

struct NoSoportado {
    std::string Mensaje;
};

std::string VersionDe(const brl::xml::NodePtr& raiz) {
    std::string v = raiz->GetAttribute("Version").value_or(std::string());
    return v.empty() ? raiz->GetAttribute("version").value_or(std::string()) : v;
}

int Ejecuta(const std::string& modo, const std::string& archivo) {
    std::ifstream f(archivo, std::ios::binary);
    if (!f) {
        std::cerr << "cfdi-probe: no se pudo leer " << archivo << "\n";
        return 1;
    }
    std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    brl::xml::NodePtr raiz = brl::xml::LoadXMLData(texto)->DocumentElement();
    if (raiz && raiz->LocalName() == "Retenciones") return brl::test::ProbeRetenciones(modo, texto);
    if (!raiz || raiz->LocalName() != "Comprobante")
        throw NoSoportado{"documento no soportado: " + (raiz ? raiz->NodeName() : std::string("vacío"))};
    std::string version = VersionDe(raiz);
    if (!brl::TbrlCompSatMapperFactory::GetClass(version))
        throw NoSoportado{"versión de comprobante no soportada: " + version};
    std::unique_ptr<brl::TbrlCompSatMapper> mapper = brl::TbrlCompSatMapperFactory::CreateInstance(version);
    std::unique_ptr<brl::TbrlCompSat> comp = mapper->XmlToCompSat(texto);
    std::string noSoportado;
    if (comp->GetComplementoNoSoportado(noSoportado)) throw NoSoportado{"complemento no soportado: " + noSoportado};
    if (modo == "--tfd") {
        if (!comp->Complemento().NodoTimbreFiscalDigital()) throw NoSoportado{"el comprobante no está timbrado"};
        std::cout << comp->Complemento().TimbreFiscalDigital().GetCadenaOriginal();
    } else if (modo == "--verify") {
        std::cout << (brl::VerificaSelloCompSat(*comp) == 0 ? "valid" : "invalid") << "\n";
    } else if (modo == "--qr") {
        std::cout << comp->GetCadenaQRCode();
    } else {
        std::cout << comp->CadenaOriginal();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string modo, archivo;
    if (argc == 2) {
        archivo = argv[1];
    } else if (argc == 3 && (std::string(argv[1]) == "--tfd" || std::string(argv[1]) == "--verify" ||
                              std::string(argv[1]) == "--qr")) {
        modo = argv[1];
        archivo = argv[2];
    } else {
        std::cerr << "uso: cfdi-probe [--tfd | --verify | --qr] ARCHIVO\n";
        return 2;
    }
    try {
        return Ejecuta(modo, archivo);
    } catch (const NoSoportado& e) {
        std::cerr << "cfdi-probe: " << e.Mensaje << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "cfdi-probe: " << e.what() << "\n";
        return 1;
    }
}
