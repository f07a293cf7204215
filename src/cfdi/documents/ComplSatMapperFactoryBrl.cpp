/*
 * Turns a complement's node name and version into a new mapper through one table of name, version
 * and creator function. CreateInstance asks GetClass for the creator and calls it, so both agree
 * on what is supported. Supporting another complement takes its header and a row in the table.
 * Donatarias 1.0 and 1.1 share one mapper class, so the class created does not always tell which
 * version was asked for.
 */
#include "cfdi/documents/ComplSatMapperFactoryBrl.h"

#include "cfdi/documents/ComplSatAcreditamientoIepsMapperBrl.h"
#include "cfdi/documents/ComplSatCartaPorteMapperBrl.h"
#include "cfdi/documents/ComplSatCartaPorteMapperV1Brl.h"
#include "cfdi/documents/ComplSatComercioExtMapperBrl.h"
#include "cfdi/documents/ComplSatDetallistaMapperV131Brl.h"
#include "cfdi/documents/ComplSatDividendosMapperV1Brl.h"
#include "cfdi/documents/ComplSatDonatMapperBrl.h"
#include "cfdi/documents/ComplSatIeduMapperBrl.h"
#include "cfdi/documents/ComplSatImpLocalMapperBrl.h"
#include "cfdi/documents/ComplSatIneMapperBrl.h"
#include "cfdi/documents/ComplSatLeyendasFiscMapperBrl.h"
#include "cfdi/documents/ComplSatNominaMapperV12Brl.h"
#include "cfdi/documents/ComplSatNotariosMapperBrl.h"
#include "cfdi/documents/ComplSatPagosExtranjerosMapperBrl.h"
#include "cfdi/documents/ComplSatPagosMapperBrl.h"
#include "cfdi/documents/ComplSatServParcialesConstMapperBrl.h"

namespace brl {

namespace {

// One row of the table. Clase is a function that builds the mapper, so the table itself creates
// none. No pair of name and version occurs twice, so the order of the rows does not change the
// result.
struct TFilaMapper {
    const char* Nombre;
    const char* Version;
    TbrlComplSatMapperClass Clase;
};

// Tested top to bottom.
const TFilaMapper kMappers[] = {
    {"implocal:ImpuestosLocales", "1.0", &CreaComplSatMapper<TbrlComplSatImpLocalMapperV1>},
    {"donat:Donatarias", "1.0", &CreaComplSatMapper<TbrlComplSatDonatMapperV11>},
    {"donat:Donatarias", "1.1", &CreaComplSatMapper<TbrlComplSatDonatMapperV11>},
    {"iedu:instEducativas", "1.0", &CreaComplSatMapper<TbrlComplSatIeduMapperV1>},
    {"detallista:detallista", "1.3.1", &CreaComplSatMapper<TbrlComplSatDetallistaMapperV131>},
    {"notariospublicos:NotariosPublicos", "1.0", &CreaComplSatMapper<TbrlComplSatNotariosMapperV1>},
    {"servicioparcial:parcialesconstruccion", "1.0", &CreaComplSatMapper<TbrlComplSatServParcialesConstMapperV1>},
    {"dividendos:Dividendos", "1.0", &CreaComplSatMapper<TbrlComplSatDividendosMapperV1>},
    {"aieps:acreditamientoIEPS", "1.0", &CreaComplSatMapper<TbrlComplSatAcreditamientoIepsMapperV1>},
    {"ine:INE", "1.0", &CreaComplSatMapper<TbrlComplSatIneMapperV1>},
    {"ine:INE", "1.1", &CreaComplSatMapper<TbrlComplSatIneMapperV11>},
    {"cce:ComercioExterior", "1.0", &CreaComplSatMapper<TbrlComplSatComercioExtMapperV1>},
    {"cce11:ComercioExterior", "1.1", &CreaComplSatMapper<TbrlComplSatComercioExtMapperV11>},
    {"pagosaextranjeros:Pagosaextranjeros", "1.0", &CreaComplSatMapper<TbrlComplSatPagosExtranjerosMapperV1>},
    {"pago10:Pagos", "1.0", &CreaComplSatMapper<TbrlComplSatPagosMapperV1>},
    {"pago20:Pagos", "2.0", &CreaComplSatMapper<TbrlComplSatPagosMapperV2>},
    {"leyendasFisc:LeyendasFiscales", "1.0", &CreaComplSatMapper<TbrlComplSatLeyendasFiscMapperV1>},
    {"cartaporte:CartaPorte", "1.0", &CreaComplSatMapper<TbrlComplSatCartaPorteMapperV1>},
    {"cartaporte20:CartaPorte", "2.0", &CreaComplSatMapper<TbrlComplSatCartaPorteMapper>},
    {"nomina12:Nomina", "1.2", &CreaComplSatMapper<TbrlComplSatNominaMapperV12>},
};

}  // namespace

// Name and version must match in the same row: "ine:INE" with "1.1" fails the 1.0 row on its
// version and matches the next, while "cce:ComercioExterior" with "1.1" finds nothing, as 1.1 is
// listed under the cce11 prefix. Versions are compared as text, so "1" does not match "1.0".
TbrlComplSatMapperClass TbrlComplSatMapperFactory::GetClass(const std::string& NombreComplemento,
                                                            const std::string& Version) {
    for (const TFilaMapper& f : kMappers)
        if (NombreComplemento == f.Nombre && Version == f.Version) return f.Clase;
    return nullptr;
}

std::unique_ptr<TbrlComplSatMapper> TbrlComplSatMapperFactory::CreateInstance(const std::string& NombreComplemento,
                                                                             const std::string& Version) {
    TbrlComplSatMapperClass clase = GetClass(NombreComplemento, Version);
    // The test comes first because calling a null function pointer is undefined behaviour; an
    // unknown pair gives an empty pointer that the caller must check for.
    return clase ? clase() : nullptr;
}

}  // namespace brl
