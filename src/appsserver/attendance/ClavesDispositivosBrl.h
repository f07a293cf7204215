#pragma once
// The keys with which the attendance devices prove themselves: only the administrator's
// command gives a device a key, and the device sends it as "Authorization: Bearer <key>".
// The company database keeps only its SHA-256, in the server's own table
// CLAVES_DISPOSITIVOS_ASIST (one row per IMEI), bound to the identifier of the device's
// row of the back office's DISPOSITIVOS_CONTROL_ASIST it was given for: the key serves
// only while that row exists with that IMEI. The same row keeps the address and time of
// the registration that stored the device as pending, which gives no key.
#include <optional>
#include <string>
#include <vector>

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

// The registration that stored a device as pending: the client address it came from
// and when (UTC).
struct TOrigenRegistro {
    std::string Cliente;
    TDateTime FechaUtc;
};

// Keeps in the transaction where the registration of the new device aImei came from,
// with no key (a digest left by a row of that IMEI that no longer exists goes). The
// caller commits.
void GuardaOrigenRegistro(TbrlDATransaction& aTransaccion, const std::string& aImei, const std::string& aBaseDatos,
                          const TOrigenRegistro& aOrigen);

// What the administrator's command did besides the key.
struct TEmisionClave {
    std::string Clave;
    bool Alta = false;        // the device's row was made, authorised
    bool Autorizado = false;  // its row took the name and "A"
    // The rows of other IMEIs, not authorised, that held the name: removed ("IMEI "name"").
    std::vector<std::string> Quitados;
};

// The administrator's command: a new key for the company's device aImei, bound to its
// row (its old key stops working), committed. Without aNombre the device's row must
// exist and keeps its name and status. With aNombre the device is enrolled authorised
// under that name: its row is made when it has none, or takes the name and "A"; rows of
// other IMEIs that the back office has not authorised and whose name reads as aNombre
// are removed, and one it authorised refuses the command. Raises a plain error saying
// why it could not (nothing changed). Runs in the company's turn of device registrations.
TEmisionClave EmiteClaveDispositivo(TbrlDATransaction& aTransaccion, const std::string& aImei,
                                    const std::optional<std::string>& aNombre, const std::string& aBaseDatos);

}  // namespace brl
