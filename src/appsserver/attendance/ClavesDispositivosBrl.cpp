/*
 * Issues the keys of attendance devices and checks them against stored digests; the clear key is
 * only returned, while the table CLAVES_DISPOSITIVOS_ASIST receives its SHA-256.
 * EmiteClaveDispositivo works under a semaphore of the company: it reads the devices, enrols or
 * renames one if a name came, makes sure its row stays, stores the digest and commits.
 * GuardaOrigenRegistro writes to the same table, one row per IMEI, but leaves the commit to its
 * caller. Both turn a key table that is missing or lacks a column into one compatibility error.
 */
#include "appsserver/attendance/ClavesDispositivosBrl.h"

#include <functional>
#include <stdexcept>

#include "appsserver/attendance/AccesoDatosAsistenciaBrl.h"
#include "appsserver/attendance/DispositivosControlAsistenciaBrl.h"
#include "appsserver/config/ConversionesBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/SemaforoBrl.h"
#include "platform/crypto/Digest.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

constexpr int kErrorTablaDesconocida = 335544580;
constexpr int kErrorColumnaDesconocida = 335544578;
constexpr std::size_t kBytesClave = 32;
constexpr std::size_t kLongitudImei = 40;
constexpr std::size_t kLongitudNombre = 60;

}  // namespace

// 32 random bytes in hexadecimal make a key of 64 characters, 0-9 and A-F.
std::string NuevaClaveDispositivo() { return crypto::HexUpper(crypto::RandomBytes(kBytesClave)); }

// Letters a-z are raised first, so a key typed as "ab12" has the digest of "AB12". The digest is
// of the text, not of the bytes it spells; changing either step would leave every stored digest
// without a match.
std::string ResumenClaveDispositivo(const std::string& aClave) {
    std::string clave = aClave;
    for (char& c : clave)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return crypto::HexUpper(crypto::Sha256(clave));
}

// The digests are compared as text, so the stored one has to be in upper-case hexadecimal, as
// ResumenClaveDispositivo writes it.
bool ClaveDispositivoCorresponde(const std::string& aClave, const std::string& aResumen) {
    return crypto::ConstantTimeEquals(ResumenClaveDispositivo(aClave), aResumen);
}

// Call it only from inside a catch block: the bare throw raises again the exception being handled,
// and with none in course it would end the process. It never returns normally.
void LanzaErrorClaves(const db::DatabaseError& e, const std::string& aBaseDatos) {
    if (!e.HasCode(kErrorTablaDesconocida) && !e.HasCode(kErrorColumnaDesconocida)) throw;
    TbrlLogOlvindra::RegistrarEnLog(std::string(kMensajeSinTablaClaves) + " Base de datos: " +
                                    TbrlLogOlvindra::ValorEnLinea(aBaseDatos));
    // EmiteClaveDispositivo recognises this error by its code 440, so the two have to change
    // together.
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

// A row of DISPOSITIVOS_CONTROL_ASIST as the command weighs it.
struct TFilaDispositivo {
    int Id;
    std::string Nombre, Imei, Estatus;
};

// The IMEI of a row as the routes' lookups compare it: the database pads the shorter text
// with blanks, so blanks at its end are no part of it.
std::string ImeiComoLoCompara(std::string AImei) {
    while (!AImei.empty() && AImei.back() == ' ') AImei.pop_back();
    return AImei;
}

std::string Entrecomillado(const TFilaDispositivo& f) {
    return TbrlLogOlvindra::ValorEnLinea(f.Imei) + " \"" + TbrlLogOlvindra::ValorEnLinea(f.Nombre) + "\"";
}

// For statements that return no rows. The parameters are set through the callback because they can
// be named only once the SQL is assigned.
void Ejecuta(TbrlDATransaction& t, std::initializer_list<std::string_view> aSql,
             const std::function<void(TbrlDAQuery&)>& aParametros) {
    TbrlDAQuery q;
    asistencia::AsignaSQL(q, aSql);
    asistencia::VinculaQueries(&t, {&q});
    aParametros(q);
    q.ExecQuery();
    q.Close();
}

}  // namespace

void GuardaOrigenRegistro(TbrlDATransaction& aTransaccion, const std::string& aImei, const std::string& aBaseDatos,
                          const TOrigenRegistro& aOrigen) {
    TbrlDAQuery q;
    // Matching by IMEI, this overwrites the row of a device that already had one: its digest and
    // device identifier become NULL, so a key issued before no longer has a digest to match.
    asistencia::AsignaSQL(q, {"UPDATE OR INSERT INTO CLAVES_DISPOSITIVOS_ASIST (IMEI, RESUMEN_CLAVE, DISPOSITIVO_ID, ",
                              "DIRECCION_REGISTRO, FECHA_REGISTRO) ",
                              "VALUES (:IMEI, NULL, NULL, :DIRECCION, :FECHA) MATCHING (IMEI)"});
    asistencia::VinculaQueries(&aTransaccion, {&q});
    q.ParamByName("IMEI").SetAsString(aImei);
    q.ParamByName("DIRECCION").SetAsString(aOrigen.Cliente);
    q.ParamByName("FECHA").SetAsDateTime(aOrigen.FechaUtc);
    EjecutaEnClaves(q, aBaseDatos);
    q.Close();
}

TEmisionClave EmiteClaveDispositivo(TbrlDATransaction& aTransaccion, const std::string& aImei,
                                    const std::optional<std::string>& aNombre, const std::string& aBaseDatos) {
    const std::string imei = os::Trim(aImei);
    std::optional<std::string> nombre;
    if (aNombre) {
        // The name is checked before the semaphore is asked for, so an unusable one fails without
        // taking the turn.
        nombre = os::Trim(*aNombre);
        if (const auto defecto = DefectoTextoDispositivo(*nombre, kLongitudNombre))
            throw std::runtime_error("El nombre del dispositivo " + *defecto + ".");
    }
    // One registration or command of the company at a time, so that no registration
    // takes the name between the look and the change.
    TbrlSemaforo turno;
    turno.SetDatabase(aTransaccion.DefaultDatabase());
    try {
        turno.GetSemaforoObjeto("APPS_DISPOSITIVOS", 0);
    } catch (const TbrlSemaforoOcupado&) {
        throw std::runtime_error(TbrlPersistorDispositivosControlAsistencia::MensajeOcupado);
    }
    // A transaction already open is joined, and the commit at the end then covers its earlier work
    // too. When something raises on the way there is no rollback here; that is left to the caller.
    if (!aTransaccion.InTransaction()) aTransaccion.StartTransaction();
    std::optional<TFilaDispositivo> propia;
    std::vector<TFilaDispositivo> conNombre;
    {
        TbrlDAQuery q;
        // The whole table is read because names are compared in the form
        // NombreDispositivoComoSeLee gives them, which is worked out here and not in the SQL.
        asistencia::AsignaSQL(q, {"SELECT DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS FROM DISPOSITIVOS_CONTROL_ASIST"});
        asistencia::VinculaQueries(&aTransaccion, {&q});
        q.ExecQuery();
        const std::string leido = nombre ? NombreDispositivoComoSeLee(*nombre) : std::string();
        for (; !q.Eof(); q.Next()) {
            TFilaDispositivo f{q.Fields(0).AsInteger(), q.Fields(1).AsString(), q.Fields(2).AsString(),
                               q.Fields(3).AsString()};
            // The device itself is set apart first, so its own current name never counts as taken
            // by another.
            if (ImeiComoLoCompara(f.Imei) == imei) {
                if (!propia) propia = f;
            } else if (nombre && NombreDispositivoComoSeLee(f.Nombre) == leido) {
                conNombre.push_back(std::move(f));
            }
        }
        q.Close();
    }
    TEmisionClave r;
    // Without a name nothing is enrolled: the command can only renew the key of a device the
    // company already has.
    if (!nombre && !propia)
        throw std::runtime_error("El dispositivo " + imei +
                                 " no está registrado en la empresa. Para darlo de alta, autorizado, indique también su "
                                 "nombre: olvindra --new-device-key CONEXION EMPRESA IMEI NOMBRE.");
    if (nombre) {
        if (!propia) {
            // Checked only for a device about to be inserted; one already in the table keeps the
            // IMEI it has.
            if (const auto defecto = DefectoTextoDispositivo(imei, kLongitudImei))
                throw std::runtime_error("El IMEI del dispositivo " + *defecto + ".");
        }
        // Every holder of the name is looked at before any is deleted, so a single authorised one
        // stops the command with no row changed.
        for (const auto& f : conNombre)
            if (f.Estatus == "A")
                throw std::runtime_error("El nombre \"" + *nombre + "\" es del dispositivo autorizado " + f.Imei +
                                         " de la empresa: indique otro nombre, o rechace o quite ese dispositivo en el "
                                         "sistema de nómina.");
        // Whoever registered them, nobody authorised them: the administrator's name goes first.
        for (const auto& f : conNombre) {
            Ejecuta(aTransaccion, {"DELETE FROM DISPOSITIVOS_CONTROL_ASIST WHERE DISPOSITIVO_CONTROL_ASIST_ID = :ID"},
                    [&](TbrlDAQuery& q) { q.ParamByName("ID").SetAsInteger(f.Id); });
            r.Quitados.push_back(Entrecomillado(f));
        }
        // Naming a device already registered also authorises it, whatever its status was.
        if (propia) {
            Ejecuta(aTransaccion,
                    {"UPDATE DISPOSITIVOS_CONTROL_ASIST SET NOMBRE = :NOMBRE, ESTATUS = 'A' ",
                     "WHERE DISPOSITIVO_CONTROL_ASIST_ID = :ID"},
                    [&](TbrlDAQuery& q) {
                        q.ParamByName("NOMBRE").SetAsString(*nombre);
                        q.ParamByName("ID").SetAsInteger(propia->Id);
                    });
        } else {
            Ejecuta(aTransaccion,
                    {"INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) ",
                     "VALUES (-1, :NOMBRE, :IMEI, 'A')"},
                    [&](TbrlDAQuery& q) {
                        q.ParamByName("NOMBRE").SetAsString(*nombre);
                        q.ParamByName("IMEI").SetAsString(imei);
                    });
            // The row went in with -1 as identifier, so the one the database holds for it is read
            // back by IMEI; the key is stored with that one.
            TbrlDAQuery q;
            asistencia::AsignaSQL(q, {"SELECT DISPOSITIVO_CONTROL_ASIST_ID FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = :IMEI"});
            asistencia::VinculaQueries(&aTransaccion, {&q});
            q.ParamByName("IMEI").SetAsString(imei);
            q.ExecQuery();
            propia = TFilaDispositivo{q.Fields(0).AsInteger(), *nombre, imei, "A"};
            q.Close();
            r.Alta = true;
        }
        // Set only when a name was given. A renewal without one leaves the device's status
        // untouched.
        r.Autorizado = true;
    }
    // The row stays until the key is stored with it: a deletion meanwhile, whose trigger
    // ran before the key was there, would leave it to a row added again with that identifier.
    if (!r.Alta) {
        // A row just inserted needs no lock: until the commit, other transactions cannot see it to
        // delete it.
        TbrlDAQuery q;
        asistencia::AsignaSQL(q, {"SELECT 1 FROM DISPOSITIVOS_CONTROL_ASIST WHERE DISPOSITIVO_CONTROL_ASIST_ID = :ID WITH LOCK"});
        asistencia::VinculaQueries(&aTransaccion, {&q});
        q.ParamByName("ID").SetAsInteger(propia->Id);
        q.ExecQuery();
        // No row back means the device was deleted after the list was read, and no key is issued
        // for it.
        const bool sigue = !q.Eof();
        q.Close();
        if (!sigue) throw std::runtime_error("El dispositivo " + imei + " se quitó de la empresa mientras se emitía su clave.");
    }
    r.Clave = NuevaClaveDispositivo();
    TbrlDAQuery q;
    // An earlier digest for the IMEI is replaced, so the previous key stops matching. The
    // registration's address and date are not named here, and an existing row keeps them.
    asistencia::AsignaSQL(q, {"UPDATE OR INSERT INTO CLAVES_DISPOSITIVOS_ASIST (IMEI, RESUMEN_CLAVE, DISPOSITIVO_ID) ",
                              "VALUES (:IMEI, :RESUMEN_CLAVE, :DISPOSITIVO_ID) MATCHING (IMEI)"});
    asistencia::VinculaQueries(&aTransaccion, {&q});
    q.ParamByName("IMEI").SetAsString(imei);
    q.ParamByName("RESUMEN_CLAVE").SetAsString(ResumenClaveDispositivo(r.Clave));
    q.ParamByName("DISPOSITIVO_ID").SetAsInteger(propia->Id);
    try {
        EjecutaEnClaves(q, aBaseDatos);
    } catch (const TbrlException& e) {
        // The compatibility error becomes a plain one carrying the full explanation, in place of
        // the general text meant for the server's answers.
        if (e.CodigoError() == 440) throw std::runtime_error(kMensajeSinTablaClaves);
        throw;
    }
    q.Close();
    // The key is returned only after this succeeds, so no caller receives one that was not stored.
    aTransaccion.Commit();
    return r;
}

}  // namespace brl
