#pragma once
// "Now" as the database server gives it (relation FECHA_SERVIDOR), and the shift of a
// time between the server's zone and another zone given as an offset text.
// Reads of one instance are serialised, so threads may share it.
#include <memory>
#include <mutex>
#include <string>

#include "platform/os/DateTime.h"

namespace brl {

class TbrlDADatabase;
class TbrlDATransaction;
class TbrlDAQuery;

class TbrlFechaServidor {
public:
    TbrlFechaServidor();
    virtual ~TbrlFechaServidor();
    TbrlFechaServidor(const TbrlFechaServidor&) = delete;
    TbrlFechaServidor& operator=(const TbrlFechaServidor&) = delete;

    TbrlDADatabase* Database() const { return FDatabase; }
    // Must be called before any read.
    void SetDatabase(TbrlDADatabase* Value);

    // Each call reads the server again.
    virtual TDateTime GetFecha();
    virtual TDateTime GetHora();
    virtual TDateTime GetFechaHora();
    // Time of day (resp. date) of AFechaBase, or of the server when AFechaBase has
    // none, shifted from the server's zone to AZonaHoraria.
    virtual TDateTime GetHoraLocal(TDateTime AFechaBase, const std::string& AZonaHorariaServer,
                                   const std::string& AZonaHoraria);
    virtual TDateTime GetFechaLocal(TDateTime AFechaBase, const std::string& AZonaHorariaServer,
                                    const std::string& AZonaHoraria);
    // ADateTime minus the zone's offset; does not read the server.
    virtual TDateTime GetFechaUTC(const std::string& AZonaHoraria, TDateTime ADateTime);

    // Hours of a zone text: "-05:00" .. "-08:00"; any other text is 0.
    static int HorasZona(const std::string& AZona);

private:
    TbrlDADatabase* FDatabase = nullptr;
    std::unique_ptr<TbrlDATransaction> FTransaction;
    std::unique_ptr<TbrlDAQuery> FqryFechaServidor;
    std::mutex FCriticalSection;

    void LeeServidor(TDateTime& AFecha, TDateTime& AHora);
    TDateTime Local(TDateTime AFechaBase, const std::string& AZonaHorariaServer, const std::string& AZonaHoraria,
                    bool AHora);
};

}  // namespace brl
