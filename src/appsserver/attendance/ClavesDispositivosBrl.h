#pragma once
// The keys with which the attendance devices prove themselves: a device gets its key
// once, when it is registered or from the administrator's command, and sends it as
// "Authorization: Bearer <key>". The company database keeps only its SHA-256, in the
// server's own table CLAVES_DISPOSITIVOS_ASIST (one row per IMEI), beside the back
// office's DISPOSITIVOS_CONTROL_ASIST.
#include <string>

#include "platform/db/Error.h"

namespace brl {

class TbrlDATransaction;

// 32 bytes of the cryptographic generator as 64 hexadecimal digits (upper case).
std::string NuevaClaveDispositivo();
// What the table keeps of a key: its SHA-256 as 64 hexadecimal digits (upper case).
std::string ResumenClaveDispositivo(const std::string& aClave);
// Whether aClave is the key whose digest is aResumen (the digests compared in constant time).
bool ClaveDispositivoCorresponde(const std::string& aClave, const std::string& aResumen);

// A company database made before the table: the log line that names the command, and
// the answer (TbrlException 440 "Problema de compatibilidad en el servidor.").
constexpr const char* kMensajeSinTablaClaves =
    "La base de datos de la empresa no tiene la tabla CLAVES_DISPOSITIVOS_ASIST; ejecute "
    "olvindra --upgrade-databases.";
// Inside the handler of a failure on the table, e: its absence logged (with the
// database) and raised as the compatibility answer; any other failure rethrown.
[[noreturn]] void LanzaErrorClaves(const db::DatabaseError& e, const std::string& aBaseDatos);

// Stores a new key of the device in the transaction, replacing the one it had, and
// returns it. The caller commits.
std::string GuardaClaveDispositivo(TbrlDATransaction& aTransaccion, const std::string& aImei,
                                   const std::string& aBaseDatos);

// The administrator's command: a new key for the company's device aImei (its old key
// stops working), committed; raises a plain error saying why when the device is not
// the company's or the database lacks the table.
std::string EmiteClaveDispositivo(TbrlDATransaction& aTransaccion, const std::string& aImei,
                                   const std::string& aBaseDatos);

}  // namespace brl
