#include "appsserver/attendance/ClavesDispositivosBrl.h"

#include <stdexcept>

#include "appsserver/attendance/AccesoDatosAsistenciaBrl.h"
#include "appsserver/config/ConversionesBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/crypto/Digest.h"

namespace brl {

namespace {

constexpr int kErrorTablaDesconocida = 335544580;
constexpr int kErrorColumnaDesconocida = 335544578;
constexpr std::size_t kBytesClave = 32;
constexpr std::size_t kLongitudImei = 40;

}  // namespace

std::string NuevaClaveDispositivo() { return crypto::HexUpper(crypto::RandomBytes(kBytesClave)); }

std::string ResumenClaveDispositivo(const std::string& aClave) {
    std::string clave = aClave;
    for (char& c : clave)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return crypto::HexUpper(crypto::Sha256(clave));
}

bool ClaveDispositivoCorresponde(const std::string& aClave, const std::string& aResumen) {
    return crypto::ConstantTimeEquals(ResumenClaveDispositivo(aClave), aResumen);
}

void LanzaErrorClaves(const db::DatabaseError& e, const std::string& aBaseDatos) {
    if (!e.HasCode(kErrorTablaDesconocida) && !e.HasCode(kErrorColumnaDesconocida)) throw;
    TbrlLogOlvindra::RegistrarEnLog(std::string(kMensajeSinTablaClaves) + " Base de datos: " +
                                    TbrlLogOlvindra::ValorEnLinea(aBaseDatos));
    throw TbrlException("Problema de compatibilidad en el servidor.", 440, "TbrlClavesDispositivos", "Clave",
                        kMensajeSinTablaClaves);
}

namespace {

// Runs the statement of the key table; its absence raises the compatibility answer.
void EjecutaEnClaves(TbrlDAQuery& q, const std::string& aBaseDatos) {
    try {
        q.ExecQuery();
    } catch (const db::DatabaseError& e) {
        q.Close();
        LanzaErrorClaves(e, aBaseDatos);
    }
}

}  // namespace

std::string GuardaClaveDispositivo(TbrlDATransaction& aTransaccion, const std::string& aImei,
                                   const std::string& aBaseDatos, const TOrigenRegistro* aOrigen) {
    const std::string clave = NuevaClaveDispositivo();
    TbrlDAQuery q;
    if (aOrigen)
        asistencia::AsignaSQL(q, {"UPDATE OR INSERT INTO CLAVES_DISPOSITIVOS_ASIST (IMEI, RESUMEN_CLAVE, CLAVE_ANULADA, ",
                                  "DIRECCION_REGISTRO, FECHA_REGISTRO) ",
                                  "VALUES (:IMEI, :RESUMEN_CLAVE, 0, :DIRECCION, :FECHA) MATCHING (IMEI)"});
    else
        asistencia::AsignaSQL(q, {"UPDATE OR INSERT INTO CLAVES_DISPOSITIVOS_ASIST (IMEI, RESUMEN_CLAVE, CLAVE_ANULADA) ",
                                  "VALUES (:IMEI, :RESUMEN_CLAVE, 0) MATCHING (IMEI)"});
    asistencia::VinculaQueries(&aTransaccion, {&q});
    q.ParamByName("IMEI").SetAsString(aImei);
    q.ParamByName("RESUMEN_CLAVE").SetAsString(ResumenClaveDispositivo(clave));
    if (aOrigen) {
        q.ParamByName("DIRECCION").SetAsString(aOrigen->Cliente);
        q.ParamByName("FECHA").SetAsDateTime(aOrigen->FechaUtc);
    }
    EjecutaEnClaves(q, aBaseDatos);
    q.Close();
    return clave;
}

std::string AnulaClavesDispositivo(TbrlDATransaction& aTransaccion, const std::string& aImei,
                                   const std::string& aBaseDatos) {
    TbrlDAQuery q;
    asistencia::AsignaSQL(q, {"SELECT DIRECCION_REGISTRO FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = :IMEI"});
    asistencia::VinculaQueries(&aTransaccion, {&q});
    q.ParamByName("IMEI").SetAsString(aImei);
    EjecutaEnClaves(q, aBaseDatos);
    std::string direccion;
    if (!q.Eof() && !q.FieldByName("DIRECCION_REGISTRO").IsNull()) direccion = q.FieldByName("DIRECCION_REGISTRO").AsString();
    q.Close();
    asistencia::AsignaSQL(q, {"UPDATE CLAVES_DISPOSITIVOS_ASIST SET CLAVE_ANULADA = 1 WHERE IMEI = :IMEI"});
    q.ParamByName("IMEI").SetAsString(aImei);
    EjecutaEnClaves(q, aBaseDatos);
    q.Close();
    return direccion;
}

std::string EmiteClaveDispositivo(TbrlDATransaction& aTransaccion, const std::string& aImei,
                                   const std::string& aBaseDatos) {
    if (!aTransaccion.InTransaction()) aTransaccion.StartTransaction();
    TbrlDAQuery q;
    asistencia::AsignaSQL(q, {"SELECT NOMBRE FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = :IMEI"});
    asistencia::VinculaQueries(&aTransaccion, {&q});
    bool existe = false;
    if (!aImei.empty() && CabeEnColumna(aImei, kLongitudImei)) {
        q.ParamByName("IMEI").SetAsString(aImei);
        q.ExecQuery();
        existe = !q.Eof();
        q.Close();
    }
    if (!existe) throw std::runtime_error("El dispositivo " + aImei + " no está registrado en la empresa.");
    std::string clave;
    try {
        clave = GuardaClaveDispositivo(aTransaccion, aImei, aBaseDatos);
    } catch (const TbrlException& e) {
        if (e.CodigoError() == 440) throw std::runtime_error(kMensajeSinTablaClaves);
        throw;
    }
    aTransaccion.Commit();
    return clave;
}

}  // namespace brl
