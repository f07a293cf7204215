/*
 * Answers the probe's modes for a withholding certificate: it first turns away what the mappers do
 * not cover, then prints the one result asked for.
 */
#include "support/cfdi_probe_retenciones.h"

#include <iostream>

#include "cfdi/documents/ConstRetSatMapperFactoryBrl.h"
#include "cfdi/fillers/CfdiConstRetBrl.h"

namespace brl::test {

namespace {

int NoSoportado(const std::string& mensaje) {
    std::cerr << "cfdi-probe: " << mensaje << "\n";
    return 2;
}

}  // namespace

int ProbeRetenciones(const std::string& modo, const std::string& texto) {
    TbrlCfdiConstRet doc;
    std::string version = doc.GetVersionEsquemaFromXml(texto);
    // The version is read from the raw text before loading, so an unknown one ends with code 2
    // here instead of reaching LoadFromString.
    if (!TbrlConstRetSatMapperFactory::GetClass(version))
        return NoSoportado("versión de constancia de retenciones no soportada: " + version);
    doc.LoadFromString(texto);
    const TbrlConstRetSat& c = *doc.ConstRetSat();
    std::string noSoportado;
    // This check comes before the mode is looked at, so an uncovered complement stops --verify and
    // --qr too.
    if (c.GetComplementoNoSoportado(noSoportado)) return NoSoportado("complemento no soportado: " + noSoportado);
    if (modo == "--tfd") {
        if (!c.Complemento().NodoTimbreFiscalDigital()) return NoSoportado("la constancia no está timbrada");
        std::cout << c.Complemento().TimbreFiscalDigital().GetCadenaOriginal();
    } else if (modo == "--verify") {
        std::cout << (VerificaSelloConstRetSat(c) == 0 ? "valid" : "invalid") << "\n";
    } else if (modo == "--qr") {
        std::cout << c.GetCadenaQRCode();
    } else {
        std::cout << c.CadenaOriginal();
    }
    return 0;
}

}  // namespace brl::test
