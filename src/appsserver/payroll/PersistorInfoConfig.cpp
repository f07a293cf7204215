/*
 * Counts one system's print forms with a single query, prepared by either constructor and run
 * again on each call.
 */
#include "appsserver/payroll/PersistorInfoConfig.h"

#include "payroll/AccesoDatosNoBrl.h"

namespace brl {

TBrlPersistorInfoConfig::TBrlPersistorInfoConfig(const TBrlDatosConexionBD& aDatosConexion)
    : FTransaccion(aDatosConexion) {
    PreparaConsultas();
}

TBrlPersistorInfoConfig::TBrlPersistorInfoConfig(TbrlDATransaction& aTransaction) : FTransaccion(aTransaction) {
    PreparaConsultas();
}

// Runs before the members are destroyed, so FTransaccion still exists here.
TBrlPersistorInfoConfig::~TBrlPersistorInfoConfig() { FibsqlFormas.Close(); }

void TBrlPersistorInfoConfig::PreparaConsultas() {
    // With "Nómina" it finds the items of a folder "Formas" directly under a top-level "Nómina";
    // the WHERE on B drops items without a folder.
    AsignaSQL(FibsqlFormas, {"SELECT A.* FROM RB_ITEM A ", "LEFT JOIN RB_FOLDER B ON A.FOLDER_ID = B.FOLDER_ID ",
                             "WHERE B.NAME = 'Formas' AND (B.PARENT_ID IN ",
                             "(SELECT FOLDER_ID FROM RB_FOLDER WHERE NAME = :SISTEMA AND PARENT_ID = 0))"});
    FibsqlFormas.SetDatabase(FTransaccion.Database());
    FibsqlFormas.SetTransaction(&FTransaccion.Transaction());
}

int TBrlPersistorInfoConfig::GetNumFormas(const std::string& aSistema) {
    return EjecutaEnTransaccion(FTransaccion, false, "TBrlPersistorInfoConfig", "GetNumFormas", [&] {
        // A call that raised after Open may have left it open.
        FibsqlFormas.Close();
        FibsqlFormas.ParamByName("SISTEMA").SetAsString(aSistema);
        FibsqlFormas.Open();
        const int n = FibsqlFormas.RecordCount();
        FibsqlFormas.Close();
        return n;
    });
}

}  // namespace brl
