/*
 * Builds the complement for one invoice concept from a key stored with the article, and hands it
 * over as a mapper that the concept keeps. The key is read and checked first; the version is
 * chosen and the mapper created after that, so an article without a key costs a single query.
 */
#include "cfdi/fillers/ComplSatAcreditamientoIepsFillerBrl.h"

#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/ComplSatAcreditamientoIepsMapperBrl.h"
#include "cfdi/documents/FactElectFuncsBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

// Serves both the version lookup and the mapper factory, so the two must know the same name.
const char* const kNombre = "aieps:acreditamientoIEPS";

}  // namespace

TbrlComplSatAcreditamientoIepsFiller::TbrlComplSatAcreditamientoIepsFiller(const std::string& /*aClaveSistema*/)
    : TbrlComplSatFillerBase("CfdFiller") {
    // NuevaConsulta returns references; this class keeps plain pointers to them and does not
    // delete them.
    FqryLibresArticulos = &NuevaConsulta({"SELECT *", "FROM LIBRES_ARTICULOS", "WHERE ARTICULO_ID = :ARTICULO_ID"});
    FqryDatosArticulo = &NuevaConsulta({"SELECT *", "FROM ARTICULOS", "WHERE ARTICULO_ID = :ARTICULO_ID"});
}

void TbrlComplSatAcreditamientoIepsFiller::AgregaComplemento(TbrlConceptoCompSat& aConceptoCompSat,
                                                             TbrlCompSat& aCompSat, int ArticuloId) {
    TbrlDAQuery& art = *FqryLibresArticulos;
    // Guards both queries from the start, as several exits below are exceptions.
    TbrlCierraAlSalir c1{art}, c2{*FqryDatosArticulo};
    art.Close();
    art.ParamByName("ARTICULO_ID").SetAsInteger(ArticuloId);
    art.Open();
    if (FPrimeraVezChecarLibresArticulos) {
        if (!art.FieldExist("CLAVE_TAR_DIESEL"))
            throw std::runtime_error(
                "El campo \"Clave TAR Diesel\" no está registrado en los campos particulares del artículo.");
        // Cleared after the check succeeds, so a missing field raises again on the next call.
        FPrimeraVezChecarLibresArticulos = false;
    }
    // Trimmed before the length test: " 123 " counts as three characters, and blanks alone mean no
    // complement.
    const std::string tar = os::Trim(art.FieldByName("CLAVE_TAR_DIESEL").AsString());
    if (tar.empty()) return;
    if (tar.size() != 3) {
        // The article is read just to name it in the error; without a row the name is empty.
        TbrlDAQuery& d = *FqryDatosArticulo;
        d.Close();
        d.ParamByName("ARTICULO_ID").SetAsInteger(ArticuloId);
        d.Open();
        throw std::runtime_error("La clave TAR del artículo '" +
                                 (d.Eof() ? std::string() : d.FieldByName("NOMBRE").AsString()) +
                                 "' está incorrecta.\r\nDebe ser de 3 caracteres.\r\nCorríjala en los \"Datos "
                                 "particulares\" del artículo.");
    }
    TbrlComplSatAcreditamientoIeps modelo;
    modelo.SetTAR(tar);
    const std::string version = TbrlFactElectFuncs::GetVersionComplemento(kNombre, TDateTime::Now(), aCompSat.Version());
    std::unique_ptr<TbrlComplSatMapper> m = TbrlComplSatMapperFactory::CreateInstance(kNombre, version);
    auto* mapper = dynamic_cast<TbrlComplSatAcreditamientoIepsMapper*>(m.get());
    // The cast gives null for a missing mapper or one of another type. The next line relies on
    // this call not returning.
    if (!mapper) VersionNoSoportada(kNombre, version);
    mapper->SetNodeFromComplSat(modelo);
    // Must come last: mapper points into m, whose ownership passes on here.
    aConceptoCompSat.ComplementoConcepto().AddMapper(std::move(m));
}

}  // namespace brl
