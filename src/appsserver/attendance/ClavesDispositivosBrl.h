#pragma once
// The keys with which the attendance devices prove themselves: a device gets its key
// once, when it is registered or from the administrator's command, and sends it as
// "Authorization: Bearer <key>". The company database keeps only its SHA-256, in the
// server's own table CLAVES_DISPOSITIVOS_ASIST (one row per IMEI, with the address and
// time of the registration, and whether its keys were voided), beside the back office's
// DISPOSITIVOS_CONTROL_ASIST.
#include <string>

#include "platform/db/Error.h"
#include "platform/os/DateTime.h"

namespace brl {

class TbrlDATransaction;

// 32 bytes of the cryptographic generator as 64 hexadecimal digits (upper case).
std::string NuevaClaveDispositivo();
// What the table keeps of a key: the SHA-256 of its text in upper case (a key is taken
// in either case of its digits), as 64 hexadecimal digits (upper case).
std::string ResumenClaveDispositivo(const std::string& aClave);
// Whether aClave is the key whose digest is aResumen (the digests compared in constant time).
bool ClaveDispositivoCorresponde(const std::string& aClave, const std::string& aResumen);

// A company database made before the table or its columns: the log line that names the
// command, and the answer (TbrlException 440 "Problema de compatibilidad en el servidor.").
constexpr const char* kMensajeSinTablaClaves =
    "La base de datos de la empresa no tiene la tabla CLAVES_DISPOSITIVOS_ASIST o le faltan columnas suyas; ejecute "
    "olvindra --upgrade-databases.";
// Inside the handler of a failure on the table, e: its absence (or a column's) logged
// (with the database) and raised as the compatibility answer; any other failure rethrown.
[[noreturn]] void LanzaErrorClaves(const db::DatabaseError& e, const std::string& aBaseDatos);

// The registration that stores a device with its first key: the client address it
// came from and when (UTC).
struct TOrigenRegistro {
    std::string Cliente;
    TDateTime FechaUtc;
};

// Stores a new key of the device in the transaction, replacing the one it had (a voided
// one included), and returns it; with aOrigen (a registration) the row takes its address
// and time, without (the administrator's command) it keeps its own. The caller commits.
std::string GuardaClaveDispositivo(TbrlDATransaction& aTransaccion, const std::string& aImei,
                                   const std::string& aBaseDatos, const TOrigenRegistro* aOrigen = nullptr);

// Voids every key of the device in the transaction: none serves it until the
// administrator's command gives it one. Returns the client address of the registration
// that stored it ("" when the table does not know it). The caller commits.
std::string AnulaClavesDispositivo(TbrlDATransaction& aTransaccion, const std::string& aImei,
                                   const std::string& aBaseDatos);

// The administrator's command: a new key for the company's device aImei (its old key
// stops working), committed; raises a plain error saying why when the device is not
// the company's or the database lacks the table.
std::string EmiteClaveDispositivo(TbrlDATransaction& aTransaccion, const std::string& aImei,
                                   const std::string& aBaseDatos);

}  // namespace brl
