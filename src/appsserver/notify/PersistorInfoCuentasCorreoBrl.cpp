/*
 * Looks up the mail account that serves a company, together with the company's id. Both
 * constructors bind the two queries to one transaction, so account and id are read through the
 * same connection. The password leaves the transaction as stored and is deciphered only after the
 * reads have ended. The caller owns the returned record.
 */
#include "appsserver/notify/PersistorInfoCuentasCorreoBrl.h"

#include "common/CuentaCorreoBrl.h"
#include "common/ExceptionBrl.h"
#include "common/TextoAjenoBrl.h"
#include "payroll/AccesoDatosNoBrl.h"

namespace brl {

TBrlPersistorDatosCorreo::TBrlPersistorDatosCorreo(const TBrlDatosConexionBD& aDatosConexion)
    : FTransaccion(aDatosConexion) {
    PreparaConsultas();
}

TBrlPersistorDatosCorreo::TBrlPersistorDatosCorreo(TbrlDATransaction& aTransaction) : FTransaccion(aTransaction) {
    PreparaConsultas();
}

// Closes the queries while their transaction is still alive; FTransaccion is destroyed later, with
// the members, and rolls back if it is its own.
TBrlPersistorDatosCorreo::~TBrlPersistorDatosCorreo() {
    FibsqlGetDatosCorreo.Close();
    FibsqlGetInfoEmpresa.Close();
}

// Only the first row is read, so the ORDER BY makes the choice: with a general account 3 and the
// company's own accounts 7 and 9, the order is 7, 9, 3 and account 7 wins. The left joins keep
// accounts that have no company or no server row.
void TBrlPersistorDatosCorreo::PreparaConsultas() {
    // A company's own account comes before the general one (EMPRESA_ID NULL), which
    // serves every company.
    AsignaSQL(FibsqlGetDatosCorreo,
              {"SELECT A.DIR_CORREO, A.PASSWORD, A.NOMBRE_REMITENTE, C.PROVEEDOR_AUTENTICACION, A.REFRESH_TOKEN, ",
               "C.SERVIDOR, C.PUERTO ", "FROM CUENTAS_CORREO A ", "LEFT JOIN EMPRESAS B ON A.EMPRESA_ID = B.EMPRESA_ID ",
               "LEFT JOIN SERVIDORES_CORREO C ON A.SERVIDOR_CORREO_ID = C.SERVIDOR_CORREO_ID ",
               "WHERE A.TIPO = :TIPO AND (A.EMPRESA_ID IS NULL OR B.NOMBRE_CORTO = :EMPRESA) ",
               "ORDER BY A.EMPRESA_ID NULLS LAST, A.CUENTA_CORREO_ID"});
    AsignaSQL(FibsqlGetInfoEmpresa, {"SELECT * FROM EMPRESAS WHERE NOMBRE_CORTO = :EMPRESA"});
    for (TbrlDAQuery* q : {&FibsqlGetDatosCorreo, &FibsqlGetInfoEmpresa}) {
        q->SetDatabase(FTransaccion.Database());
        q->SetTransaction(&FTransaccion.Transaction());
    }
}

std::unique_ptr<TBrlDatosCorreo> TBrlPersistorDatosCorreo::GetDatosCorreo(const std::string& aEmpresa) {
    auto datos = std::make_unique<TBrlDatosCorreo>();
    std::string passwordGuardado;
    // False means nothing is committed: an own transaction is rolled back after the reads, a
    // caller's stays open.
    EjecutaEnTransaccion(FTransaccion, false, "TBrlPersistorDatosCorreo", "GetDatosCorreo", [&] {
        TbrlDAQuery& q = FibsqlGetDatosCorreo;
        q.Close();
        q.ParamByName("TIPO").SetAsString(std::string(1, FTipo));
        q.ParamByName("EMPRESA").SetAsString(aEmpresa);
        q.Open();
        if (q.Eof()) throw TbrlException(TextoPropio(MensajeSinCuenta), 400, "TBrlPersistorDatosCorreo", "GetDatosCorreo", "");
        datos->FDirCorreo = q.FieldByName("DIR_CORREO").AsString();
        passwordGuardado = q.FieldByName("PASSWORD").AsString();
        datos->FRemitente = q.FieldByName("NOMBRE_REMITENTE").AsString();
        datos->FServidor = q.FieldByName("SERVIDOR").AsString();
        datos->FPuerto = q.FieldByName("PUERTO").AsInteger();
        datos->FProveedorAutenticacion = q.FieldByName("PROVEEDOR_AUTENTICACION").AsString();
        datos->FRefreshTokenCorreo = q.FieldByName("REFRESH_TOKEN").AsString();
        q.Close();

        TbrlDAQuery& e = FibsqlGetInfoEmpresa;
        e.Close();
        e.ParamByName("EMPRESA").SetAsString(aEmpresa);
        e.Open();
        // A general account is found whatever the name, so an unknown company can get this far;
        // its id is then 0.
        datos->FEmpresaId = e.Eof() ? 0 : e.FieldByName("EMPRESA_ID").AsInteger();
        e.Close();
    });
    // Outside the database frame: a deciphering failure is no database error.
    datos->FPassword = passwordGuardado.empty() ? std::string() : DesencriptaPassword(passwordGuardado);
    if (datos->FPassword.empty()) datos->FPassword = passwordGuardado;
    return datos;
}

}  // namespace brl
