/*
 * Chooses the digest, seals a document and checks its seal. Both operations first refuse a
 * document with an unsupported complement, then work on the original string kept in the model:
 * sealing rebuilds it, checking uses it as found.
 */
#include "cfdi/documents/SelloCompSatBrl.h"

#include "common/ExceptionBrl.h"

namespace brl {

namespace {

constexpr const char* kClase = "TbrlCompSat";

void VerificaComplementos(const TbrlCompSat& aCompSat, const char* Operacion) {
    std::string nombre;
    if (aCompSat.GetComplementoNoSoportado(nombre))
        throw TbrlException("No es posible obtener la cadena original del comprobante: el complemento " + nombre +
                                " no está soportado.",
                            0, kClase, Operacion, nombre);
}

}  // namespace

std::string MetodoDigestionCfdi(const std::string& Version, const std::string& Fecha) {
    if (Version == "3.3" || Version == "4.0") return "SHA256";
    if (Version == "3.0" || Version == "3.2" || Version == "2.2") return "SHA1";
    // Compares the first four characters as text: "2010" gives MD5, "2011" gives SHA1, and an
    // empty date sorts lower and gives MD5.
    if (Version == "2.0") return Fecha.compare(0, 4, "2011") < 0 ? "MD5" : "SHA1";
    throw TbrlException("Versión de comprobante desconocida: " + Version, 0, kClase, "MetodoDigestionCfdi", Version);
}

void SellaCompSat(TbrlCompSatMapper& aMapper, TbrlCompSat& aCompSat, TbrlCertificado& aCertificado) {
    VerificaComplementos(aCompSat, "SellaCompSat");
    // Must precede GeneraSello, which signs the stored string.
    aMapper.SetCadenaOriginal(aCompSat);
    aCertificado.SetMetodoDigestion(MetodoDigestionCfdi(aMapper.VersionEsquema(), aCompSat.Fecha()));
    aCompSat.SetSello(aCertificado.GeneraSello(aCompSat.CadenaOriginal()));
}

int VerificaSelloCompSat(const TbrlCompSat& aCompSat) {
    VerificaComplementos(aCompSat, "VerificaSelloCompSat");
    try {
        TbrlCertificado certificado;
        certificado.SetLLavePublica(crypto::X509Cert::Parse(aCompSat.Certificado()));
        certificado.SetMetodoDigestion(MetodoDigestionCfdi(aCompSat.Version(), aCompSat.Fecha()));
        return certificado.VerificaSello(aCompSat.CadenaOriginal(), aCompSat.Sello());
    } catch (const TbrlException&) {
        // Listed before the general handler so that an unknown version reaches the caller as an
        // exception and does not become result 2.
        throw;
    } catch (const std::exception&) {
        return 2;
    }
}

}  // namespace brl
