/*
 * Reads and registers the attendance devices of a company database, and turns what it reads into
 * decisions about access and identity. A component must be given its connection data before use;
 * that call ties its queries and its transaction to a pooled connection. The reader pairs a
 * device's row with the key digest bound to it, and the free functions judge that result without
 * touching the database. The persistor takes a company-wide turn, inserts the device as pending,
 * checks the limits and commits once, so a refusal at any step leaves no row behind. Settings are
 * read once per process.
 */
#include "appsserver/attendance/DispositivosControlAsistenciaBrl.h"

#include "appsserver/config/ConversionesBrl.h"

#include <limits>
#include <stdexcept>

#include "appsserver/attendance/AccesoDatosAsistenciaBrl.h"
#include "appsserver/attendance/ClavesDispositivosBrl.h"
#include "appsserver/config/AjustesDespliegueBrl.h"
#include "appsserver/login/IntentosContrasenaBrl.h"
#include "common/SemaforoBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

// Either of these codes on the insert is reported as a duplicate device; a database error with
// neither is rethrown unchanged.
constexpr int kErrorIndiceUnico = 335544349;
constexpr int kErrorLlaveUnica = 335544665;

// The identifier and ESTATUS of the first row that the query of the IMEI gives; none
// without a row.
struct TFilaImei {
    // Compared with the DISPOSITIVO_ID kept beside a key, to tell whether the key belongs to this
    // very row.
    int Id;
    std::string Estatus;
};
// The query is closed before its parameter is set, so the same object can be run again, and the
// values are copied out before the second close.
std::optional<TFilaImei> FilaDeImei(TbrlDAQuery& q, const std::string& aImei) {
    q.Close();
    q.ParamByName("IMEI").SetAsString(aImei);
    q.ExecQuery();
    std::optional<TFilaImei> fila;
    if (!q.Eof()) fila = TFilaImei{q.FieldByName("DISPOSITIVO_CONTROL_ASIST_ID").AsInteger(), q.FieldByName("ESTATUS").AsString()};
    q.Close();
    return fila;
}

// DISPOSITIVOS_CONTROL_ASIST.IMEI holds 40 characters of ISO-8859-1: a longer IMEI, or
// one with a character it cannot hold (which a query would send as '?'), is no device's.
bool ImeiPosible(const std::string& aImei) { return CabeEnColumna(aImei, 40) && GuardableEnColumna(aImei); }

// A space a reader sees as one: ASCII blanks and controls, no-break and the other
// Unicode spaces.
bool EsEspacio(char32_t c) {
    // The zero-width space U+200B lies just past the 0x2000-0x200A range on purpose: it counts as
    // invisible, not as a space. A character must not be in both sets, since
    // NombreDispositivoComoSeLee turns spaces into one blank and drops invisible ones.
    return c <= 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// What shows nothing: other controls, soft hyphen, zero-width characters, direction
// marks and embeddings, word joiners, byte order mark, fillers.
bool EsInvisible(char32_t c) {
    // DEL starts this set because the lower controls, tab and line feed among them, already count
    // as spaces.
    return (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 ||
           c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
           c == 0x3164 || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

}  // namespace

// Returns the first defect found, worded as a predicate for the caller to put a subject before, or
// nothing when the text can be used. The tests go from the encoding to the content, since the
// later ones need text that decodes.
std::optional<std::string> DefectoTextoDispositivo(std::string_view aTexto, std::size_t aLongitud) {
    // The three bytes are U+FFFD, the replacement character: the encoding is valid, but it usually
    // marks text already damaged by an earlier conversion.
    if (!os::IsValidUtf8(aTexto) || aTexto.find("\xEF\xBF\xBD") != std::string_view::npos)
        return std::string("no es texto UTF-8 válido");
    if (!CabeEnColumna(aTexto, aLongitud)) return "excede los " + std::to_string(aLongitud) + " caracteres permitidos";
    // Catches text made only of blanks, which the character test below would accept because the
    // common space is allowed there.
    if (os::Trim(aTexto).empty()) return std::string("está vacío");
    for (char32_t c : os::Utf8ToCodePoints(aTexto))
        if ((c != ' ' && EsEspacio(c)) || EsInvisible(c))
            return std::string("contiene caracteres de control o espacios que no son el espacio común");
    // Comes last so that a no-break space or a soft hyphen gets the more exact message above; what
    // is left here is visible text outside the column's character set, such as Greek letters.
    if (!GuardableEnColumna(aTexto)) return std::string("contiene caracteres que no se pueden guardar");
    return std::nullopt;
}

// Gives the form in which two names that look alike become equal. For example, a blank, "Reloj", a
// no-break space, a blank, a zero-width space, "norte" and a final blank give "RELOJ NORTE". It is
// meant for comparing; the registration stores the name as it was received.
std::string NombreDispositivoComoSeLee(std::string_view aNombre) {
    std::u32string leido;
    bool espacio = false;
    for (char32_t c : os::Utf8ToCodePoints(aNombre)) {
        if (EsEspacio(c)) {
            // A space is only remembered here, and not at all while nothing has been written, so
            // leading spaces vanish.
            espacio = !leido.empty();
        } else if (!EsInvisible(c)) {
            // The pending space is written just before the next visible character: a run of spaces
            // becomes one, and trailing spaces are never written.
            if (espacio) leido += U' ';
            espacio = false;
            leido += c;
        }
    }
    return os::ToUpperText(os::CodePointsToUtf8(leido));
}

// Inverse of EstadoRegDispositivo for the three states.
std::string LetraEstadoRegDispositivo(TEstadoRegDispositivo aEstado) {
    switch (aEstado) {
        case TEstadoRegDispositivo::teAutorizado: return "A";
        case TEstadoRegDispositivo::tePendiente: return "P";
        case TEstadoRegDispositivo::teNoAutorizado: return "N";
    }
    // Reached only by a value outside the enumeration, which is treated as not authorised.
    return "N";
}

TbrlComponenteDispositivos::TbrlComponenteDispositivos(TbrlPoolConexiones& aPool)
    : FPool(aPool), FQryDispControlAsistencia(std::make_unique<TbrlDAQuery>()), FTransaction(std::make_unique<TbrlDATransaction>()) {
    // With read_committed, a query run after waiting for the registration turn sees what earlier
    // registrations committed; with nowait, a lock conflict fails at once instead of holding up
    // the request.
    FTransaction->SetTPBMode(tpbDefault);
    FTransaction->TRParams() = {"read_committed", "nowait"};
}

// The derived classes' own queries are already destroyed when this runs, because a derived part
// goes before its base.
TbrlComponenteDispositivos::~TbrlComponenteDispositivos() {
    // Query and transaction go before the connection returns to the pool.
    FQryDispControlAsistencia.reset();
    if (FTransaction && FTransaction->InTransaction()) {
        // An exception leaving a destructor would end the process, so a failed rollback is dropped
        // and the release goes on.
        try {
            FTransaction->Rollback();
        } catch (...) {
        }
    }
    FTransaction.reset();
    FConnection.reset();
}

// Can be called again to move the component to another database: open work on the old one is
// rolled back first. If the pool gives no connection and throws, FConnection stays empty and the
// public operations then refuse with MensajeSinConexion.
void TbrlComponenteDispositivos::Conecta(const TBrlDatosConexionBD& aDatosConexion) {
    FQryDispControlAsistencia->Close();
    if (FTransaction->InTransaction()) FTransaction->Rollback();
    // The transaction holds a plain pointer to the connection, so it is cleared before the
    // connection is let go.
    FTransaction->SetDefaultDatabase(nullptr);
    FConnection.reset();
    // The old connection was released above, so the component never holds two at once.
    FConnection = FPool.NuevaConexion(aDatosConexion);
    FTransaction->SetDefaultDatabase(FConnection.get());
    asistencia::VinculaQueries(FTransaction.get(), {FQryDispControlAsistencia.get()});
}

TbrlLectorDispositivosControlAsist::TbrlLectorDispositivosControlAsist(TbrlPoolConexiones& aPool)
    : TbrlComponenteDispositivos(aPool), FQryClave(std::make_unique<TbrlDAQuery>()) {
    asistencia::AsignaSQL(*FQryDispControlAsistencia, {"SELECT DISPOSITIVO_CONTROL_ASIST_ID, ESTATUS ",
                                                       "FROM DISPOSITIVOS_CONTROL_ASIST ", "WHERE IMEI = :IMEI "});
    asistencia::AsignaSQL(*FQryClave,
                          {"SELECT RESUMEN_CLAVE, DISPOSITIVO_ID FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = :IMEI"});
}

TbrlLectorDispositivosControlAsist::~TbrlLectorDispositivosControlAsist() {
    FQryClave.reset();  // before the connection goes
}

// FQryClave is closed here because Conecta closes only the base class's query, and it must not
// stay open across the change of connection. It is bound again afterwards, once the transaction
// has its new database.
void TbrlLectorDispositivosControlAsist::SetDatosConexion(const TBrlDatosConexionBD& aDatosConexion) {
    FQryClave->Close();
    Conecta(aDatosConexion);
    asistencia::VinculaQueries(FTransaction.get(), {FQryClave.get()});
    FBaseDatos = aDatosConexion.DatabasePath();
}

// Gives the device's status together with the digest of a key that is valid for its current row.
// The digest stays empty when there is no key or it belongs to another row; the device is still
// returned then.
std::optional<TDispositivoRegistrado> TbrlLectorDispositivosControlAsist::GetDispositivo(const std::string& aImei) {
    if (!FConnection) throw std::runtime_error(TbrlPoolConexiones::MensajeSinConexion);
    // An IMEI that the column cannot hold skips the device query, because a converted or cut value
    // could match another device's row.
    const bool cabe = ImeiPosible(aImei);
    const std::optional<TFilaImei> fila = cabe ? FilaDeImei(*FQryDispControlAsistencia, aImei) : std::nullopt;
    // The key is looked for whether or not the device exists: the same work either way.
    std::optional<std::string> resumen;
    TbrlDAQuery& q = *FQryClave;
    q.Close();
    // For an impossible IMEI the key query still runs, with an empty text; whatever it finds is
    // ignored, since there is no device row to match it.
    q.ParamByName("IMEI").SetAsString(cabe ? aImei : std::string());
    try {
        q.ExecQuery();
    } catch (const db::DatabaseError& e) {
        q.Close();
        // Does not return, so the code below never reads a query that failed to open.
        LanzaErrorClaves(e, FBaseDatos);
    }
    // A key serves only the row it was given for: none of a row deleted (and perhaps
    // added again, with a new identifier), none of an earlier version (no row named).
    if (fila && !q.Eof() && !q.FieldByName("RESUMEN_CLAVE").IsNull() && !q.FieldByName("DISPOSITIVO_ID").IsNull() &&
        q.FieldByName("DISPOSITIVO_ID").AsInteger() == fila->Id)
        resumen = q.FieldByName("RESUMEN_CLAVE").AsString();
    q.Close();
    // A key row alone does not make a device. If row 7 is deleted and the IMEI is added again as
    // row 9, a key kept for 7 is passed over and the result has the status of row 9 with no
    // digest.
    if (!fila) return std::nullopt;
    return TDispositivoRegistrado{fila->Estatus, resumen};
}

// Reads only the device table, so it also works on a database without the key table. No value
// means no such device, which callers can tell apart from a status that is not authorised.
std::optional<std::string> TbrlLectorDispositivosControlAsist::GetEstatusRegistrado(const std::string& aImei) {
    if (!FConnection) throw std::runtime_error(TbrlPoolConexiones::MensajeSinConexion);
    if (!ImeiPosible(aImei)) return std::nullopt;
    const std::optional<TFilaImei> fila = FilaDeImei(*FQryDispControlAsistencia, aImei);
    if (!fila) return std::nullopt;
    return fila->Estatus;
}

// An absent status equals neither letter and so ends as not authorised, like any text other than
// exactly "P" or "A".
TEstadoRegDispositivo EstadoRegDispositivo(const std::optional<std::string>& aEstatus) {
    if (aEstatus == "P") return TEstadoRegDispositivo::tePendiente;
    if (aEstatus == "A") return TEstadoRegDispositivo::teAutorizado;
    return TEstadoRegDispositivo::teNoAutorizado;
}

// Merges an unregistered device with a refused one; GetEstatusRegistrado keeps them apart.
TEstadoRegDispositivo TbrlLectorDispositivosControlAsist::GetEstatusDispositivo(const std::string& aImei) {
    return EstadoRegDispositivo(GetEstatusRegistrado(aImei));
}

// Decides the use of the biometric reader from data already read. The permission to go without a
// device counts only when the IMEI is empty: a caller that names an IMEI is judged by its status
// even where the permission is on.
TAccesoLector AccesoLector(const std::string& aImei, bool aPermiteSinDispositivo,
                           const std::optional<std::string>& aEstatus) {
    if (aImei.empty()) return aPermiteSinDispositivo ? TAccesoLector::SinDispositivo : TAccesoLector::SinImei;
    // Must come before the comparisons below, which dereference the status.
    if (!aEstatus) return TAccesoLector::NoRegistrado;
    if (*aEstatus == "A") return TAccesoLector::Autorizado;
    if (*aEstatus == "P") return TAccesoLector::Pendiente;
    return TAccesoLector::Rechazado;
}

// A null result means that access is granted, so callers must test for it before using the text.
const char* MensajeAccesoLector(TAccesoLector aAcceso) {
    switch (aAcceso) {
        case TAccesoLector::Autorizado:
        case TAccesoLector::SinDispositivo: return nullptr;
        case TAccesoLector::SinImei:
            return "Indica el IMEI del dispositivo: el lector biométrico solo se usa desde un dispositivo autorizado de "
                   "la empresa.";
        case TAccesoLector::NoRegistrado:
            return "El dispositivo no está registrado en la empresa: el lector biométrico solo se usa desde un "
                   "dispositivo autorizado de la empresa.";
        case TAccesoLector::Pendiente:
            return "El dispositivo está pendiente de autorización: el lector biométrico solo se usa desde un "
                   "dispositivo autorizado de la empresa. Consulta a tu administrador Brelanto.";
        case TAccesoLector::Rechazado:
            return "El dispositivo no está autorizado: el lector biométrico solo se usa desde un dispositivo "
                   "autorizado de la empresa. Consulta a tu administrador Brelanto.";
    }
    // Covers a value outside the enumeration: it gives a refusal, not the null that would grant
    // access.
    return "El dispositivo no está autorizado.";
}

bool LectorSinDispositivoProceso() {
    // Read on the first call and kept, so a changed setting takes effect only when the process
    // restarts. Only the value 1 grants the permission.
    static const bool permite = TbrlAjustesDespliegue().Entero(TbrlAjustesDespliegue::LectorSinDispositivo) == 1;
    return permite;
}

// A key that was sent must match: a wrong one gives Ninguna even when going without a key is
// permitted, with no fall back to the IMEI. The device's status plays no part here, and SoloImei
// does not say that the device exists, so the caller has to check both.
TPruebaDispositivo PruebaDispositivo(const std::optional<std::string>& aClave, bool aPermiteSinClave,
                                     const std::optional<TDispositivoRegistrado>& aDispositivo) {
    if (!aClave) return aPermiteSinClave ? TPruebaDispositivo::SoloImei : TPruebaDispositivo::Ninguna;
    if (aDispositivo && aDispositivo->ResumenClave && ClaveDispositivoCorresponde(*aClave, *aDispositivo->ResumenClave))
        return TPruebaDispositivo::Clave;
    return TPruebaDispositivo::Ninguna;
}

bool DispositivoSinClaveProceso() {
    // Kept for the life of the process, like the permission of LectorSinDispositivoProceso.
    static const bool permite = TbrlAjustesDespliegue().Entero(TbrlAjustesDespliegue::DispositivoSinClave) == 1;
    return permite;
}

// Every caller shares this one object, so attempts are counted across the requests of the process
// and not per component.
TbrlIntentosContrasena& IntentosDispositivosProceso() {
    // Never freed: a request still being served at the end of the process reaches it.
    static TbrlIntentosContrasena* intentos = [] {
        TbrlAjustesDespliegue a;
        return new TbrlIntentosContrasena(a.Entero(TbrlAjustesDespliegue::IntentosContrasenaFallidos),
                                          std::numeric_limits<int>::max(),
                                          std::chrono::seconds(a.Entero(TbrlAjustesDespliegue::PausaIntentosContrasena)));
    }();
    return *intentos;
}

// Limits only the pending devices of the company: the limit per address is the largest int, which
// the count does not reach in practice, and the pause is then just a short window for its query.
TbrlPersistorDispositivosControlAsistencia::TbrlPersistorDispositivosControlAsistencia(TbrlPoolConexiones& aPool,
                                                                                       int aMaximoPendientes)
    : TbrlPersistorDispositivosControlAsistencia(aPool, {aMaximoPendientes, std::numeric_limits<int>::max(),
                                                         std::chrono::seconds(1)}) {}

TbrlPersistorDispositivosControlAsistencia::TbrlPersistorDispositivosControlAsistencia(TbrlPoolConexiones& aPool,
                                                                                       const TLimites& aLimites)
    : TbrlComponenteDispositivos(aPool),
      FLimites(aLimites),
      FQryPendientes(std::make_unique<TbrlDAQuery>()),
      FQryDelCliente(std::make_unique<TbrlDAQuery>()),
      FQryNombres(std::make_unique<TbrlDAQuery>()) {
    // The status is fixed as 'P' in the statement, so a registration through this class cannot
    // authorise a device, whatever the caller sends.
    asistencia::AsignaSQL(*FQryDispControlAsistencia,
                          {"INSERT INTO DISPOSITIVOS_CONTROL_ASIST ", "(DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) ",
                           "VALUES(-1, :NOMBRE, :IMEI, 'P') "});
    asistencia::AsignaSQL(*FQryPendientes, {"SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE ESTATUS = 'P'"});
    // The devices still pending that the address registered within the pause (a time
    // that a clock set back left ahead counts no longer than that either).
    asistencia::AsignaSQL(*FQryDelCliente,
                          {"SELECT COUNT(*) FROM CLAVES_DISPOSITIVOS_ASIST C ",
                           "WHERE C.DIRECCION_REGISTRO = :DIRECCION AND C.FECHA_REGISTRO > :DESDE ",
                           "AND C.FECHA_REGISTRO < :HASTA AND EXISTS (SELECT 1 FROM DISPOSITIVOS_CONTROL_ASIST D ",
                           "WHERE D.IMEI = C.IMEI AND D.ESTATUS = 'P')"});
    // Has no WHERE because the comparison is made in code, on a form of the name that the database
    // does not hold.
    asistencia::AsignaSQL(*FQryNombres, {"SELECT NOMBRE FROM DISPOSITIVOS_CONTROL_ASIST"});
}

TbrlPersistorDispositivosControlAsistencia::TbrlPersistorDispositivosControlAsistencia(TbrlPoolConexiones& aPool)
    : TbrlPersistorDispositivosControlAsistencia(aPool, LimitesProceso()) {}

TbrlPersistorDispositivosControlAsistencia::~TbrlPersistorDispositivosControlAsistencia() = default;

// The persistor's own queries are closed before the connection changes and bound after it, since
// Conecta looks after the base class's query only.
void TbrlPersistorDispositivosControlAsistencia::SetDatosConexion(const TBrlDatosConexionBD& aDatosConexion) {
    for (TbrlDAQuery* q : {FQryPendientes.get(), FQryDelCliente.get(), FQryNombres.get()}) q->Close();
    Conecta(aDatosConexion);
    asistencia::VinculaQueries(FTransaction.get(), {FQryPendientes.get(), FQryDelCliente.get(), FQryNombres.get()});
    FBaseDatos = aDatosConexion.DatabasePath();
}

const TbrlPersistorDispositivosControlAsistencia::TLimites& TbrlPersistorDispositivosControlAsistencia::LimitesProceso() {
    // The settings are read by the first caller and every later persistor built from the process
    // limits gets the same values.
    static const TLimites limites = [] {
        TbrlAjustesDespliegue a;
        return TLimites{a.Entero(TbrlAjustesDespliegue::DispositivosPendientesEmpresa),
                        a.Entero(TbrlAjustesDespliegue::DispositivosNuevosPorDireccion),
                        std::chrono::seconds(a.Entero(TbrlAjustesDespliegue::PausaIntentosContrasena))};
    }();
    return limites;
}

int TbrlPersistorDispositivosControlAsistencia::MaximoPendientesProceso() { return LimitesProceso().Pendientes; }

// Walks the names of the company until one matches, so its cost grows with the number of devices.
// The answer holds for the insert that follows only while the caller has the registration turn.
bool TbrlPersistorDispositivosControlAsistencia::NombreRegistrado(const std::string& aNombre) {
    // The names compared as they read: the database's unique key compares them byte for byte.
    const std::string leido = NombreDispositivoComoSeLee(aNombre);
    TbrlDAQuery& q = *FQryNombres;
    q.Close();
    q.ExecQuery();
    bool registrado = false;
    for (; !q.Eof() && !registrado; q.Next()) registrado = NombreDispositivoComoSeLee(q.Fields(0).AsString()) == leido;
    q.Close();
    return registrado;
}

// Counts the address's recent devices in a window open at both ends. With a pause of 60 seconds
// and a registration at 12:00:00, an origin dated 11:59:30 counts and one dated 11:59:00 does not.
// The time must be in UTC, as the stored ones are.
long long TbrlPersistorDispositivosControlAsistencia::PendientesDelCliente(TDateTime aAhoraUtc) {
    TbrlDAQuery& q = *FQryDelCliente;
    q.Close();
    q.ParamByName("DIRECCION").SetAsString(FCliente);
    const double pausa = static_cast<double>(FLimites.Pausa.count());
    q.ParamByName("DESDE").SetAsDateTime(aAhoraUtc.AddSeconds(-pausa));
    q.ParamByName("HASTA").SetAsDateTime(aAhoraUtc.AddSeconds(pausa));
    try {
        q.ExecQuery();
    } catch (const db::DatabaseError& e) {
        q.Close();
        LanzaErrorClaves(e, FBaseDatos);
    }
    // COUNT gives a row even when nothing matches, so no end-of-data test is needed.
    const long long n = q.Fields(0).AsLargeInt();
    q.Close();
    return n;
}

// Returns true once the device is committed as pending; every other outcome is an exception:
// duplicate, busy, over a limit or a database failure. The texts are not checked here, so the
// caller has to pass them through DefectoTextoDispositivo or a like test first.
bool TbrlPersistorDispositivosControlAsistencia::RegistraDispositivoControlAsistencia(const std::string& aNombre,
                                                                                     const std::string& aImei) {
    if (!FConnection) throw std::runtime_error(TbrlPoolConexiones::MensajeSinConexion);
    // The count and the insert hold for the company only while no other registration
    // runs between them, in this process or another.
    TbrlSemaforo turno;
    // The turn object lives until the function returns, past the commit, so the next registration
    // to enter can count this device.
    turno.SetDatabase(FConnection.get());
    try {
        turno.GetSemaforoObjeto("APPS_DISPOSITIVOS", 0);
    } catch (const TbrlSemaforoOcupado&) {
        // Nothing has been written yet at this point, so there is nothing to undo.
        throw std::runtime_error(MensajeOcupado);
    }
    TbrlDAQuery& q = *FQryDispControlAsistencia;
    q.Close();
    q.ParamByName("NOMBRE").SetAsString(aNombre);
    q.ParamByName("IMEI").SetAsString(aImei);
    try {
        // Looks for names that read the same but differ in bytes, which the unique key would let
        // in; the insert then leaves the exact duplicates, and those of the IMEI, to the database.
        if (NombreRegistrado(aNombre)) {
            // The search for the name may have started the transaction, so it is ended before
            // leaving.
            if (FTransaction->InTransaction()) FTransaction->Rollback();
            throw TbrlDispositivoDuplicado();
        }
        // The row stays uncommitted until both limits are checked and its origin is stored.
        q.ExecQuery();
    } catch (const db::DatabaseError& e) {
        if (FTransaction->InTransaction()) FTransaction->Rollback();
        // Any other database error keeps its own type and text, so that a lock conflict or a lost
        // connection is not reported as a duplicate.
        if (!e.HasCode(kErrorIndiceUnico) && !e.HasCode(kErrorLlaveUnica)) throw;
        throw TbrlDispositivoDuplicado();
    }
    // A device already registered was refused above, whatever the counts: only a new
    // one is counted, with those the address registered lately, and with the pending
    // ones of the company (this one included). The device and where it came from are
    // stored together, or neither.
    try {
        // One reading of the clock serves both the window of the count and the stored origin, so
        // the two agree.
        const TDateTime ahora = TDateTime::NowUtc();
        // The origin of the new device is not stored yet, hence >=. With a limit of 3, two recent
        // devices let this one in as the third, and three refuse it.
        if (PendientesDelCliente(ahora) >= FLimites.PorDireccion) throw std::runtime_error(MensajeMaximoDireccion);
        TbrlDAQuery& p = *FQryPendientes;
        p.Close();
        p.ExecQuery();
        const long long pendientes = p.Fields(0).AsLargeInt();
        p.Close();
        // Here the new row is already counted, since a transaction sees its own insert, hence >
        // and not >=. With a limit of 20, a count of 20 includes this device and passes; 21
        // refuses it.
        if (pendientes > FLimites.Pendientes) throw std::runtime_error(MensajeMaximoPendientes);
        GuardaOrigenRegistro(*FTransaction, aImei, FBaseDatos, TOrigenRegistro{FCliente, ahora});
    } catch (...) {
        // Takes back the inserted device on a limit or any other failure, which then reaches the
        // caller unchanged.
        if (FTransaction->InTransaction()) FTransaction->Rollback();
        throw;
    }
    // The only commit of the registration: it makes the device and its origin visible to others at
    // the same moment.
    FTransaction->Commit();
    return true;
}

}  // namespace brl
