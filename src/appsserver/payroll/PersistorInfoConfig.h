#pragma once
// The print forms of a system registered in the configuration database: the items
// of every folder "Formas" directly under a top-level folder named after the system.
#include <string>

#include "appsserver/notify/PersistorBaseBrl.h"
#include "common/DADatasetBrl.h"

namespace brl {

class TBrlPersistorInfoConfig {
public:
    explicit TBrlPersistorInfoConfig(const TBrlDatosConexionBD& aDatosConexion);
    explicit TBrlPersistorInfoConfig(TbrlDATransaction& aTransaction);
    ~TBrlPersistorInfoConfig();

    // Number of print forms of aSistema ("Nómina" for payroll receipts).
    int GetNumFormas(const std::string& aSistema);

private:
    void PreparaConsultas();
    TbrlTransaccionPersistor FTransaccion;
    TbrlDAQuery FibsqlFormas;
};

}  // namespace brl
