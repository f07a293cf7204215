#pragma once
// Adds the foreign-trade complement (cce11:ComercioExterior) to a sales invoice: the
// complement text that the sales system stores in DATOS_ADICIONALES (record type "4")
// is read into the model, completed from the document, the company data and the
// customer's addresses, and the CFDI itself is adjusted (date in the time zone of the
// place of issue, exchange rate, addresses, customs numbers, export key).
#include <string>

#include "cfdi/fillers/ComplSatFillerBaseBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

class TbrlCompSat;
class TbrlDatosEmpresa;

class TbrlComplSatComercioExtFiller : public TbrlComplSatFillerBase {
public:
    // Only "VE" (sales documents); any other key raises.
    explicit TbrlComplSatComercioExtFiller(const std::string& aClaveSistema);

    // Nothing when the document has no stored complement; the checks raise in Spanish.
    void AgregaComplemento(TbrlCompSat& aCompSat, int aDoctoId, const std::string& aNomTabla,
                           const TbrlDatosEmpresa& aDatosEmpresa);
    // The final pass: export key "02", the date moved again, customs numbers cleared
    // (3.3 and 4.0); the complement is not touched.
    void CompletaDatosComplemento(TbrlCompSat& aCompSat, int aDoctoId, const std::string& aNomTabla,
                                  const TbrlDatosEmpresa& aDatosEmpresa);

    // yyyy-mm-ddThh:nn:ss as a date and time; a text that is not one raises.
    static TDateTime GetStrToDateTime(const std::string& Texto);

private:
    // The document's row of FqryDatosDocto (left open); a missing document raises.
    TbrlDAQuery& AbreDatosDocto(int aDoctoId);
    // Moves the CFDI's Fecha from -06 to the zone of the place of issue (or of the company).
    void AplicaZonaHoraria(TbrlCompSat& aCompSat, int LugarExpedicionId, const TbrlDatosEmpresa& aDatosEmpresa);
    static void LimpiaPedimentos(TbrlCompSat& aCompSat);
    TbrlDAQuery& Abre(TbrlDAQuery& q, const char* Param, int Valor);

    TbrlDAQuery* FqryDatosDocto;
    TbrlDAQuery* FqryLugarExpedDocto;
    TbrlDAQuery* FqryDirCliente;
    TbrlDAQuery* FqryCiudad;
    TbrlDAQuery* FqryEstado;
    TbrlDAQuery* FqryPais;
    TbrlDAQuery* FqryHayArtDuplicados;
};

}  // namespace brl
