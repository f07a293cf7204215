/*
 * Ties each schema version to its mapper class and its digest method, and checks a certificate's
 * seal with the method of its version. The kVersiones table is the single source for both choices,
 * so a new version needs one row there.
 */
#include "cfdi/documents/ConstRetSatMapperFactoryBrl.h"

#include <stdexcept>

#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/documents/ConstRetSatMapperV1Brl.h"
#include "cfdi/documents/ConstRetSatMapperV2Brl.h"
#include "common/ExceptionBrl.h"

namespace brl {

namespace {

// Gives each mapper class a creator with the same signature, so the table can hold plain function
// pointers.
template <class T>
std::unique_ptr<TbrlConstRetSatMapper> Crea() {
    return std::make_unique<T>();
}

struct TFilaVersion {
    const char* Version;
    TbrlConstRetSatMapperClass Clase;
    const char* Digestion;
};

// Tested top to bottom.
const TFilaVersion kVersiones[] = {
    {"1.0", &Crea<TbrlConstRetSatMapperV1>, "SHA1"},
    {"2.0", &Crea<TbrlConstRetSatMapperV2>, "SHA256"},
};

// Throws for an unknown version, whereas GetClass returns null and leaves the decision to its
// caller.
const TFilaVersion& Fila(const std::string& VersionEsquema) {
    for (const TFilaVersion& f : kVersiones)
        if (VersionEsquema == f.Version) return f;
    throw std::runtime_error("Error en TbrlConstRetSatMapperFactory, versión de esquema desconocida: " +
                             VersionEsquema);
}

}  // namespace

TbrlConstRetSatMapperClass TbrlConstRetSatMapperFactory::GetClass(const std::string& VersionEsquema) {
    for (const TFilaVersion& f : kVersiones)
        if (VersionEsquema == f.Version) return f.Clase;
    return nullptr;
}

std::unique_ptr<TbrlConstRetSatMapper> TbrlConstRetSatMapperFactory::CreateInstance(
    const std::string& VersionEsquema) {
    return Fila(VersionEsquema).Clase();
}

std::string MetodoDigestionConstRet(const std::string& Version) { return Fila(Version).Digestion; }

// Relies on the original string already stored in the model; it is not rebuilt here. The
// complement test stands outside the try, so an unsupported complement reaches the caller as an
// exception and not as a result code.
int VerificaSelloConstRetSat(const TbrlConstRetSat& aConstRetSat) {
    std::string nombre;
    if (aConstRetSat.GetComplementoNoSoportado(nombre))
        throw TbrlException("No es posible obtener la cadena original de la constancia: el complemento " + nombre +
                                " no está soportado.",
                            0, "TbrlConstRetSat", "VerificaSelloConstRetSat", nombre);
    try {
        TbrlCertificado certificado;
        certificado.SetLLavePublica(crypto::X509Cert::Parse(aConstRetSat.Cert()));
        certificado.SetMetodoDigestion(MetodoDigestionConstRet(aConstRetSat.Version()));
        return certificado.VerificaSello(aConstRetSat.CadenaOriginal(), aConstRetSat.Sello());
    } catch (const std::exception&) {
        // Covers a certificate that cannot be parsed and an unknown version, as well as an
        // exception during the check itself.
        return 2;
    }
}

}  // namespace brl
