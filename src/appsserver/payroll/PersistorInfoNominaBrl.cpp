/*
 * Reads an employee's record and picture from the company database and turns query rows into JSON.
 * Both constructors bind the persistor's queries to one transaction, FTransaccion, through
 * PreparaConsultas, so a query can be opened once a constructor has returned and a transaction has
 * been started. GetInfoUsuario looks the employee up, converts the row with CreaJsonRegistro and
 * adds the picture. CreaJsonRegistro walks the columns and leaves the text of each value to
 * ValorJsonCampo, and the payment and loan routines build their objects with the same pair.
 */
#include "appsserver/payroll/PersistorInfoNominaBrl.h"

#include <cstdio>

#include "common/EncryptBrl.h"
#include "common/ExceptionBrl.h"
#include "payroll/AccesoDatosNoBrl.h"

namespace brl {

namespace {
const char* const kClase = "TBrlPersistorInfoNomina";
}

TBrlPersistorInfoNomina::TBrlPersistorInfoNomina(const TBrlDatosConexionBD& aDatosConexion)
    : FTransaccion(aDatosConexion) {
    PreparaConsultas();
}

TBrlPersistorInfoNomina::TBrlPersistorInfoNomina(TbrlDATransaction& aTransaction) : FTransaccion(aTransaction) {
    PreparaConsultas();
}

TBrlPersistorInfoNomina::~TBrlPersistorInfoNomina() {
    // The queries are closed before the members are destroyed, while the transaction they point to
    // still exists.
    FibsqlUsuario.Close();
    FIbsqlImagenEmp.Close();
}

void TBrlPersistorInfoNomina::PreparaConsultas() {
    // The user text may be longer than the RFC column: the parameter is not typed by it.
    AsignaSQL(FibsqlUsuario,
              {"SELECT A.NUMERO, ",
               "A.NOMBRES || ' ' || A.APELLIDO_PATERNO || ' ' || A.APELLIDO_MATERNO AS NOMBRE, ",
               "B.NOMBRE AS PUESTO, C.NOMBRE AS DEPARTAMENTO, A.RFC, A.CURP, A.REG_IMSS AS NSS, ",
               "D.FECHA AS FECHA_INGRESO, E.FECHA AS FECHA_REINGRESO, F.FECHA AS FECHA_ASIMILADO, ",
               "A.FECHA_INGRESO AS FECHA_ING_EMP, A.ES_JEFE ",
               "FROM EMPLEADOS A ",
               "LEFT JOIN PUESTOS_NO B ON A.PUESTO_NO_ID = B.PUESTO_NO_ID ",
               "LEFT JOIN DEPTOS_NO C ON A.DEPTO_NO_ID = C.DEPTO_NO_ID ",
               "LEFT JOIN GET_ULT_INCI(A.EMPLEADO_ID, 'I', CURRENT_TIMESTAMP, 0) D ON D.EMPLEADO_ID = A.EMPLEADO_ID ",
               "LEFT JOIN GET_ULT_INCI(A.EMPLEADO_ID, 'R', CURRENT_TIMESTAMP, 0) E ON E.EMPLEADO_ID = A.EMPLEADO_ID ",
               "LEFT JOIN (SELECT FIRST 1 B.FECHA, B.EMPLEADO_ID FROM EMPLEADOS A ",
               "  LEFT JOIN ESTATUS_ASIMILADOS B ON A.EMPLEADO_ID = B.EMPLEADO_ID ",
               "  WHERE A.RFC = CAST(:USUARIO AS VARCHAR(1000)) ORDER BY B.FECHA DESC) F ON F.EMPLEADO_ID = A.EMPLEADO_ID ",
               "WHERE UPPER(A.RFC) = CAST(:USUARIO AS VARCHAR(1000)) AND A.ESTATUS = 'A'"});
    // An employee may have several pictures. Sorting ES_PPAL in descending order puts the
    // principal one first, and GetInfoUsuario reads just the first row.
    AsignaSQL(FIbsqlImagenEmp,
              {"SELECT A.IMAGEN ", "FROM IMAGENES_EMPLEADOS A ",
               "LEFT JOIN ROLES_IMAGENES_EMPLEADOS B ON (A.ROL_IMAGEN_EMP_ID = B.ROL_IMAGEN_EMP_ID) ",
               "LEFT JOIN EMPLEADOS C ON A.EMPLEADO_ID = C.EMPLEADO_ID ",
               "WHERE UPPER(C.RFC) = CAST(:USUARIO AS VARCHAR(1000)) ",
               "ORDER BY B.ES_PPAL DESC"});
    for (TbrlDAQuery* q : {&FibsqlUsuario, &FIbsqlImagenEmp}) {
        q->SetDatabase(FTransaccion.Database());
        q->SetTransaction(&FTransaccion.Transaction());
    }
    // The payment, loan and vacation queries are prepared last, with their own loop that binds
    // them to the same transaction.
    PreparaConsultasNomina();
}

// A null becomes an empty string whatever the column's type, so a reader of the JSON can't tell a
// null text from an empty one.
std::string TBrlPersistorInfoNomina::ValorJsonCampo(const db::Field& aCampo) {
    if (aCampo.IsNull()) return {};
    switch (aCampo.GetDataType()) {
        case db::DataType::Date: return aCampo.AsDateTime().DateText();
        case db::DataType::DateTime: return aCampo.AsDateTime().DateTimeText();
        case db::DataType::Time: return aCampo.AsDateTime().TimeText();
        case db::DataType::Boolean: return aCampo.AsBoolean() ? "True" : "False";
        case db::DataType::Smallint:
        case db::DataType::Integer:
        case db::DataType::Largeint: return std::to_string(aCampo.AsLargeInt());
        case db::DataType::Bcd: return aCampo.AsBCD().ToShortString();
        case db::DataType::Float: {
            char buf[40];
            // Fifteen significant digits hide binary rounding and drop trailing zeros: 0.1 gives
            // "0.1" and 1234.50 gives "1234.5". The longest result, with sign, point and exponent,
            // fits well within the 40 bytes.
            std::snprintf(buf, sizeof buf, "%.15g", aCampo.AsFloat());
            return buf;
        }
        default: return aCampo.AsString();
    }
}

http::TJsonObject TBrlPersistorInfoNomina::CreaJsonRegistro(TbrlDADataset& aDataset) {
    http::TJsonObject o;
    for (std::size_t i = 0; i < aDataset.FieldCount(); ++i) {
        const db::Field& f = aDataset.Fields(i);
        o.AddPair(f.FieldName(), ValorJsonCampo(f));
    }
    return o;
}

http::TJsonObject TBrlPersistorInfoNomina::GetInfoUsuario(const std::string& aUsuario) {
    try {
        // Any transaction left open is cancelled first, so the reads start in a fresh one.
        CancelaTransaccion();
        IniciaTransaccion();
        TbrlDAQuery& q = FibsqlUsuario;
        q.Close();
        // The SQL upper-cases the column and not the parameter, so an RFC passed in lower case
        // finds nobody.
        q.ParamByName("USUARIO").SetAsString(aUsuario);
        q.Open();
        if (q.Eof()) throw TbrlException(MensajeUsuarioNoValido, 400, kClase, "GetInfoUsuario", "");
        if (q.RecordCount() > 1) throw TbrlException(MensajeDuplicidadInfo, 400, kClase, "GetInfoUsuario", "");
        q.First();
        http::TJsonObject o = CreaJsonRegistro(q);
        q.Close();

        TbrlDAQuery& img = FIbsqlImagenEmp;
        img.Close();
        img.ParamByName("USUARIO").SetAsString(aUsuario);
        img.Open();
        // No row and a null picture both give "", so the IMAGEN member is present in either case.
        o.AddPair("IMAGEN", img.Eof() || img.FieldByName("IMAGEN").IsNull()
                                ? std::string()
                                : StreamABase64(img.FieldByName("IMAGEN").RawBytes()));
        img.Close();
        // Nothing was written, so the transaction is cancelled and not committed.
        CancelaTransaccion();
        return o;
    } catch (...) {
        CancelaTransaccion();
        // This call has to throw: no value is returned on this path.
        LanzaErrorPersistor(std::current_exception(), kClase, "GetInfoUsuario");
    }
}

}  // namespace brl
