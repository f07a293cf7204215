/*
 * Keeps what sign-in and password reset need to remember about an employee. The password hash, the
 * employee's own code and the device id are parameters of one text in DATOS_ADICIONALES; the codes
 * of other addresses, the totals and the known addresses have tables of their own, keyed by the
 * stored RFC. Methods given a user find the employee through BuscaEmpleado, and changes to the
 * text pass through EscribeDatos, which holds the user's turn while it rewrites it. The methods on
 * the RFC tables take no turn, so a caller that reads a count and then writes it calls
 * BloqueaUsuario first.
 */
#include "appsserver/login/PersistorRestablecerContrasenaBrl.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "common/ExceptionBrl.h"
#include "payroll/AccesoDatosNoBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {
const char* const kClase = "TBrlPersistorRestablecerContrasena";
}

// Letter case does not matter ("no" also gives EMPLEADOS); any other key throws, and the persistor
// is not constructed. The result is concatenated into the SQL, so it must stay a literal chosen
// here and not become the caller's text.
std::string TBrlPersistorRestablecerContrasena::TablaDeSistema(const std::string& aClaveSistema) {
    if (os::ToUpperText(aClaveSistema) == "NO") return "EMPLEADOS";
    throw TbrlException(MensajeSistema, 400, kClase, "Create", "");
}

TBrlPersistorRestablecerContrasena::TBrlPersistorRestablecerContrasena(const std::string& aClaveSistema,
                                                                       const TBrlDatosConexionBD& aDatosConexion)
    : FTabla(TablaDeSistema(aClaveSistema)), FTransaccion(aDatosConexion) {
    // The names come first: PreparaConsultas builds its SQL from FCampoUsuario and FTipoReg, and
    // would build it around empty names otherwise.
    AsignaNombres();
    PreparaConsultas();
}

TBrlPersistorRestablecerContrasena::TBrlPersistorRestablecerContrasena(const std::string& aClaveSistema,
                                                                       TbrlDATransaction& aTransaction)
    : FTabla(TablaDeSistema(aClaveSistema)), FTransaccion(aTransaction) {
    AsignaNombres();
    PreparaConsultas();
}

TBrlPersistorRestablecerContrasena::~TBrlPersistorRestablecerContrasena() {
    // Closed in the destructor's body, while the transaction that the queries point at is still a
    // live member.
    for (TbrlDAQuery* q :
         {&FibsqlUsuario, &FibsqlDatosAdicionalesUsuario, &FibsqlUpdateCodigoFechaExp, &FibsqlInsertCodigoFechaExp})
        q->Close();
}

void TBrlPersistorRestablecerContrasena::AsignaNombres() {
    // The payroll system's names.
    FCampoUsuario = "RFC";
    FCampoContrasena = "CLAVE";
    FCampoCodigo = "CODIGO";
    FCampoTiempoExp = "FECHA_HORA_CODIGO";
    FCampoEmail = "EMAIL";
    FTipoReg = "1";
    FCampoDispositivoID = "DEVICE_ID";
}

void TBrlPersistorRestablecerContrasena::PreparaConsultas() {
    // :RFC is NULL when the text is no valid RFC: the stored RFCs are then not compared
    // with an empty text (every one without separators would match it). The typed text
    // may be longer than the column: the parameters are not typed by it.
    AsignaSQL(FibsqlUsuario, {"SELECT * ", "FROM " + FTabla,
                              "WHERE (UPPER(" + FCampoUsuario + ") = CAST(:USUARIO AS VARCHAR(1000)) OR " +
                                  "REPLACE(REPLACE(REPLACE(" + FCampoUsuario +
                                  ", '|', ''), ' ', ''), '-', '') = CAST(:RFC AS VARCHAR(1000))) AND ESTATUS = 'A'"});
    // Ends in AND, so a condition has to follow it in each statement. The read, the update and the
    // insert below use the same NOM_TABLA and TIPO_REG: a row inserted with other values would not
    // be found again.
    const std::string where1 = "WHERE NOM_TABLA = '" + FTabla + "' AND ";
    const std::string where3 = "TIPO_REG = '" + FTipoReg + "'";
    AsignaSQL(FibsqlDatosAdicionalesUsuario,
              {"SELECT * ", "FROM DATOS_ADICIONALES ", where1, "ELEM_ID = :ELEM_ID AND ", where3});
    AsignaSQL(FibsqlUpdateCodigoFechaExp,
              {"UPDATE DATOS_ADICIONALES ", "SET DATOS = :DATOS ", where1, "ELEM_ID = :ELEM_ID AND ", where3});
    AsignaSQL(FibsqlInsertCodigoFechaExp,
              {"INSERT INTO DATOS_ADICIONALES ", "(DATOS_ADICIONALES_ID, NOM_TABLA, ELEM_ID, TIPO_REG, DATOS) ",
               "VALUES ", "(-1, '" + FTabla + "', :ELEM_ID, '" + FTipoReg + "', :DATOS)"});
    for (TbrlDAQuery* q :
         {&FibsqlUsuario, &FibsqlDatosAdicionalesUsuario, &FibsqlUpdateCodigoFechaExp, &FibsqlInsertCodigoFechaExp}) {
        q->SetDatabase(FTransaccion.Database());
        q->SetTransaction(&FTransaccion.Transaction());
    }
}

// Finds the one active employee that the text names and returns the id, the first column of the
// SELECT *, so the key must stay first in the table. FibsqlUsuario is left open on that row for
// callers that need more columns; they close it. None or several matches throw, and aEscritura
// only chooses the message for several.
int TBrlPersistorRestablecerContrasena::BuscaEmpleado(const std::string& aUsuario, bool aEscritura) {
    TbrlDAQuery& q = FibsqlUsuario;
    q.Close();
    FValidadorRfc.SetRfc(aUsuario);
    // Upper-cased because the SQL compares it with the stored RFC stripped of bars, spaces and
    // hyphens: a stored "XAXX-010101-000" is compared as "XAXX010101000".
    const std::string rfc = os::ToUpperText(FValidadorRfc.RfcEstandarizado());
    q.ParamByName("USUARIO").SetAsString(aUsuario);
    if (rfc.empty())
        q.ParamByName("RFC").SetNull(db::DataType::String);
    else
        q.ParamByName("RFC").SetAsString(rfc);
    q.Open();
    if (q.Eof()) throw TbrlException(MensajeNoCorresponde, 400, kClase, "BuscaEmpleado", "");
    const int id = q.Fields(0).AsInteger();
    // A second row means that the text is ambiguous. Taking the first one could check or change
    // another employee's password.
    q.Next();
    if (!q.Eof()) throw TbrlException(aEscritura ? MensajeDuplicidad : MensajeMasDeUno, 400, kClase, "BuscaEmpleado", "");
    // Next moved past the row; the callers read the fields of the employee found, so the query
    // goes back to it.
    q.First();
    return id;
}

// Replaces the contents of aDatos in either case: without a row they are set from an empty text.
// The getters ignore the result, while EscribeDatos needs it to choose between update and insert.
bool TBrlPersistorRestablecerContrasena::LeeDatos(int aEmpleadoId, TbrlParametrosCaptura& aDatos) {
    TbrlDAQuery& q = FibsqlDatosAdicionalesUsuario;
    q.Close();
    q.ParamByName("ELEM_ID").SetAsInteger(aEmpleadoId);
    q.Open();
    const bool existe = !q.Eof();
    // EscribeDatos writes this column with EscribeParamAnsi; the two conversions have to change
    // together.
    aDatos.SetParamsText(existe ? LeeCampoAnsi(q.FieldByName("DATOS")) : std::string());
    q.Close();
    return existe;
}

// Changes some parameters of the employee's text and keeps the others: it reads the whole text,
// lets AModifica set its own values and writes the whole text back. The turn has to be taken
// before the read. Otherwise a device id and a count of tries saved at once would each write back
// the text they had read, and the later one would undo the other.
template <class F>
bool TBrlPersistorRestablecerContrasena::EscribeDatos(const char* aOperacion, const std::string& aUsuario,
                                                      F&& AModifica) {
    // Set only when this call takes the turn; one taken earlier by BloqueaUsuario belongs to the
    // caller's longer sequence and must outlast this write.
    bool tomoTurno = false;
    // A turn taken for this write alone goes once the write is committed or rolled back.
    struct Fin {
        TBrlPersistorRestablecerContrasena& P;
        bool& Tomo;
        ~Fin() {
            // Runs on return and on exception alike. The turn is also kept when TransConfigurada()
            // holds, even if it was taken here.
            if (Tomo && !P.FTransaccion.TransConfigurada()) P.FTurno.Libera();
        }
    } fin{*this, tomoTurno};
    return EjecutaEnTransaccion(FTransaccion, true, kClase, aOperacion, [&] {
        const int id = BuscaEmpleado(aUsuario, true);
        FibsqlUsuario.Close();
        // A turn already held for this employee is reused. With one held for id 7, a write to 7
        // goes straight on, while a write to 9 calls Toma for 9.
        if (!FTurno.Tomado() || FTurno.EmpleadoId() != id) {
            FTurno.Toma(FTransaccion.Database(), id);
            tomoTurno = true;
        }
        TbrlParametrosCaptura datos;
        const bool existe = LeeDatos(id, datos);
        AModifica(datos);
        // An employee may have no row yet; the first value saved for him inserts it, and later
        // ones update it.
        TbrlDAQuery& q = existe ? FibsqlUpdateCodigoFechaExp : FibsqlInsertCodigoFechaExp;
        q.Close();
        q.ParamByName("ELEM_ID").SetAsInteger(id);
        EscribeParamAnsi(q.ParamByName("DATOS"), datos.GetParamsText());
        q.ExecQuery();
        // Failures leave as exceptions, so the methods built on this do not report them as false.
        return true;
    });
}

// Takes the employee's turn for the calls that follow, and keeps it after returning. An unknown or
// ambiguous user throws before the turn is touched.
void TBrlPersistorRestablecerContrasena::BloqueaUsuario(const std::string& aUsuario) {
    const int id = EjecutaEnTransaccion(FTransaccion, false, kClase, "BloqueaUsuario", [&] {
        const int empleado = BuscaEmpleado(aUsuario, false);
        FibsqlUsuario.Close();
        return empleado;
    });
    // Taken after the look-up's block has ended, so that any wait for the turn happens outside it.
    // What must be consistent, such as counts and codes, is to be read after this line.
    FTurno.Toma(FTransaccion.Database(), id);
}

// Replaces the typed text with the RFC exactly as stored, which is the key of the account tables:
// two spellings of one RFC then share the same totals. When the look-up throws, aUsuario keeps its
// value, as it is assigned last. The transaction is started with Inicia and is not ended here.
void TBrlPersistorRestablecerContrasena::UsuarioValido(std::string& aUsuario) {
    FTransaccion.Inicia();
    BuscaEmpleado(aUsuario, false);
    aUsuario = FibsqlUsuario.FieldByName(FCampoUsuario).AsString();
    FibsqlUsuario.Close();
}

// Returns the stored value as it is, for the caller to verify the password against; nothing is
// compared here.
std::string TBrlPersistorRestablecerContrasena::GetContrasenaUsuario(const std::string& aUsuario) {
    return EjecutaEnTransaccion(FTransaccion, false, kClase, "GetContrasenaUsuario", [&] {
        const int id = BuscaEmpleado(aUsuario, false);
        FibsqlUsuario.Close();
        TbrlParametrosCaptura datos;
        LeeDatos(id, datos);
        return datos.GetParamValue(FCampoContrasena);
    });
}

bool TBrlPersistorRestablecerContrasena::GetEmailUsuario(const std::string& aUsuario, std::string& Email) {
    // Assigned only once the block has succeeded, so the caller's variable is untouched when the
    // address is missing.
    Email = EjecutaEnTransaccion(FTransaccion, false, kClase, "GetEmailUsuario", [&] {
        BuscaEmpleado(aUsuario, false);
        // Trimmed before the test, so that an address made of spaces counts as none.
        std::string email = os::Trim(FibsqlUsuario.FieldByName(FCampoEmail).AsString());
        FibsqlUsuario.Close();
        if (email.empty()) throw TbrlException(MensajeSinEmail, 400, kClase, "GetEmailUsuario", "");
        return email;
    });
    return true;
}

// Reads the employee's own code. An empty code or a zero expiry means that there is none, which
// VerificaCodigo refuses before comparing anything. aIntentos may be null when the count is not
// wanted.
void TBrlPersistorRestablecerContrasena::GetInfoVerificacionCodigo(const std::string& aUsuario,
                                                                   std::string& aCodigoVerificacion,
                                                                   TDateTime& aHoraExpiracion, int* aIntentos) {
    EjecutaEnTransaccion(FTransaccion, false, kClase, "GetInfoVerificacionCodigo", [&] {
        const int id = BuscaEmpleado(aUsuario, false);
        FibsqlUsuario.Close();
        TbrlParametrosCaptura datos;
        LeeDatos(id, datos);
        aCodigoVerificacion = datos.GetParamValue(FCampoCodigo);
        aHoraExpiracion = TextoAFechaHora(datos.GetParamValue(FCampoTiempoExp));
        if (aIntentos) {
            // No count stored means no failed tries: "" gives 0 and "2" gives 2. Text that does
            // not start with a number also gives 0, from atoi.
            const std::string intentos = datos.GetParamValue(CampoIntentos);
            *aIntentos = intentos.empty() ? 0 : std::atoi(intentos.c_str());
        }
    });
}

// Code, expiry and count go in one write, so a new code is never seen with the tries of the
// previous one. The account's total in CODIGOS_FALLIDOS_CUENTAS is not touched.
bool TBrlPersistorRestablecerContrasena::GuardaCodigoVerificacion(const std::string& aUsuario,
                                                                  const std::string& aCodigoVerificacion,
                                                                  TDateTime aHoraExpiracion) {
    return EscribeDatos("GuardaCodigoVerificacion", aUsuario, [&](TbrlParametrosCaptura& d) {
        d.SetParamValue(FCampoCodigo, aCodigoVerificacion);
        d.SetParamValue(FCampoTiempoExp, FechaHoraATexto(aHoraExpiracion));
        d.SetParamValue(CampoIntentos, "0");
    });
}

// Stores the number given and adds nothing. The caller reads the count and passes it plus one
// within one turn; without it, two failures that both read 1 would both store 2.
bool TBrlPersistorRestablecerContrasena::GuardaIntentosCodigo(const std::string& aUsuario, int aIntentos) {
    return EscribeDatos("GuardaIntentosCodigo", aUsuario,
                        [&](TbrlParametrosCaptura& d) { d.SetParamValue(CampoIntentos, std::to_string(aIntentos)); });
}

// aContrasena is already the hash. The hash and the removal of the code are one write, so neither
// is stored without the other. aBorraCodigo is false when the code used was the one of other
// addresses, which the caller has deleted before; the employee's own code then stays.
bool TBrlPersistorRestablecerContrasena::ActualizaContrasena(const std::string& aUsuario,
                                                             const std::string& aContrasena, bool aBorraCodigo) {
    return EscribeDatos("ActualizaContrasena", aUsuario, [&](TbrlParametrosCaptura& d) {
        d.SetParamValue(FCampoContrasena, aContrasena);
        // A code serves one password change.
        if (aBorraCodigo) {
            // The count of tries is left alone: with an empty code nothing is compared, and the
            // next GuardaCodigoVerificacion sets it to 0.
            d.SetParamValue(FCampoCodigo, "");
            d.SetParamValue(FCampoTiempoExp, "");
        }
    });
}

bool TBrlPersistorRestablecerContrasena::ActualizaDeviceId(const std::string& aUsuario, const std::string& aDeviceId) {
    return EscribeDatos("ActualizaDeviceId", aUsuario,
                        [&](TbrlParametrosCaptura& d) { d.SetParamValue(FCampoDispositivoID, aDeviceId); });
}

namespace {

// A statement of its own on the persistor's transaction.
struct TSentencia {
    // Keeps a pointer to T's transaction, so a statement must not outlive T; each one here is
    // local to the function run in the transaction.
    TSentencia(TbrlTransaccionPersistor& T, const std::string& ASql) {
        Q.SetDatabase(T.Database());
        Q.SetTransaction(&T.Transaction());
        Q.SQL().SetText(ASql);
    }
    // Closes the statement at the end of its scope, also on an exception, and so before
    // EjecutaEnTransaccion gets control back to finish the transaction.
    ~TSentencia() { Q.Close(); }
    TbrlDAQuery Q;
};

// An operation on the sign-in's own tables: a database that lacks one of them, or a
// column, answers 440 naming the script that makes them.
template <class F>
auto EnTablasCuentas(TbrlTransaccionPersistor& T, bool AEscribe, const char* AOperacion, F&& AOperacionFn)
    -> decltype(AOperacionFn()) {
    try {
        return EjecutaEnTransaccion(T, AEscribe, kClase, AOperacion, std::forward<F>(AOperacionFn));
    } catch (const TbrlException& e) {
        // Only code 440 is raised again, with its message kept and MensajeSinTablas added; any
        // other error goes on unchanged. Callers can still catch it as a TbrlException, as the
        // look-up of a known address does to treat the address as unknown.
        if (e.CodigoError() != 440) throw;
        throw TbrlException(e.Message(), 440, kClase, AOperacion, TBrlPersistorRestablecerContrasena::MensajeSinTablas);
    }
}

}  // namespace

// Reads both totals together. An account without a row gets the default TCodigosFallidos.
TBrlPersistorRestablecerContrasena::TCodigosFallidos TBrlPersistorRestablecerContrasena::GetCodigosFallidos(
    const std::string& aRfc) {
    return EnTablasCuentas(FTransaccion, false, "GetCodigosFallidos", [&] {
        TSentencia s(FTransaccion,
                     "SELECT FALLIDOS, FALLIDOS_CONOCIDAS FROM CODIGOS_FALLIDOS_CUENTAS WHERE RFC = :RFC");
        s.Q.ParamByName("RFC").SetAsString(aRfc);
        s.Q.Open();
        TCodigosFallidos r;
        // Filled by position: the columns of the SELECT must keep the order of the struct's
        // members, or the totals of known and unknown addresses would be swapped.
        if (!s.Q.Eof()) r = {s.Q.Fields(0).AsInteger(), s.Q.Fields(1).AsInteger()};
        return r;
    });
}

// Adds one to the total of one kind of address and returns the new total, which lets the caller
// log at the moment it equals the bound. It reads and then writes, so the caller must hold the
// user's turn: two failures that both read 4 would otherwise both store 5.
int TBrlPersistorRestablecerContrasena::SumaCodigoFallido(const std::string& aRfc, bool aConocida,
                                                          TDateTime aAhoraUtc) {
    return EnTablasCuentas(FTransaccion, true, "SumaCodigoFallido", [&] {
        // One of two literals, never outside text, as it is concatenated into both statements.
        const std::string columna = aConocida ? "FALLIDOS_CONOCIDAS" : "FALLIDOS";
        int n = 0;
        {
            TSentencia s(FTransaccion, "SELECT " + columna + " FROM CODIGOS_FALLIDOS_CUENTAS WHERE RFC = :RFC");
            s.Q.ParamByName("RFC").SetAsString(aRfc);
            s.Q.Open();
            if (!s.Q.Eof()) n = s.Q.Fields(0).AsInteger();
        }
        // MATCHING (RFC) updates the account's row or creates it. Only the column named is set, so
        // an update leaves the other kind's total as it was.
        TSentencia s(FTransaccion, "UPDATE OR INSERT INTO CODIGOS_FALLIDOS_CUENTAS (RFC, " + columna +
                                       ", FECHA_HORA_ULTIMO) VALUES (:RFC, :FALLIDOS, :AHORA) MATCHING (RFC)");
        s.Q.ParamByName("RFC").SetAsString(aRfc);
        s.Q.ParamByName("FALLIDOS").SetAsInteger(n + 1);
        s.Q.ParamByName("AHORA").SetAsDateTime(aAhoraUtc);
        s.Q.ExecQuery();
        return n + 1;
    });
}

// Removes the row and with it both totals, so a right code from one kind of address reopens the
// other too. Without a row it does nothing.
void TBrlPersistorRestablecerContrasena::BorraCodigosFallidos(const std::string& aRfc) {
    EnTablasCuentas(FTransaccion, true, "BorraCodigosFallidos", [&] {
        TSentencia s(FTransaccion, "DELETE FROM CODIGOS_FALLIDOS_CUENTAS WHERE RFC = :RFC");
        s.Q.ParamByName("RFC").SetAsString(aRfc);
        s.Q.ExecQuery();
    });
}

namespace {

// The hour of the codes issued, on either side of now: a row that a clock set back left
// ahead counts no longer than an hour.
void AsignaHora(TbrlDAQuery& Q, TDateTime aAhoraUtc) {
    // For a now of 12:00 the bounds are 11:00 and 13:00. GetCodigosEmitidos counts strictly
    // between them, and GuardaCodigoEmitido deletes at or beyond them: the two conditions must
    // stay exact opposites, or rows still counted would be deleted.
    Q.ParamByName("DESDE").SetAsDateTime(aAhoraUtc.AddSeconds(-3600));
    Q.ParamByName("HASTA").SetAsDateTime(aAhoraUtc.AddSeconds(3600));
}

}  // namespace

int TBrlPersistorRestablecerContrasena::GetCodigosEmitidos(const std::string& aRfc, bool aConocida,
                                                           TDateTime aAhoraUtc) {
    return EnTablasCuentas(FTransaccion, false, "GetCodigosEmitidos", [&] {
        TSentencia s(FTransaccion,
                     "SELECT COUNT(*) FROM CODIGOS_EMITIDOS_CUENTAS WHERE RFC = :RFC AND DESDE_CONOCIDA = :CONOCIDA "
                     "AND FECHA_HORA > :DESDE AND FECHA_HORA < :HASTA");
        s.Q.ParamByName("RFC").SetAsString(aRfc);
        s.Q.ParamByName("CONOCIDA").SetAsInteger(aConocida ? 1 : 0);
        AsignaHora(s.Q, aAhoraUtc);
        s.Q.Open();
        // COUNT(*) gives a row even when nothing matches, so no Eof test is needed and an account
        // without codes gives 0.
        return s.Q.Fields(0).AsInteger();
    });
}

// Clears the account's rows outside the hour, of both kinds, and adds the new one in the same
// transaction. It checks no bound: the caller compares GetCodigosEmitidos first, in the same turn
// and with the same aAhoraUtc.
void TBrlPersistorRestablecerContrasena::GuardaCodigoEmitido(const std::string& aRfc, bool aConocida,
                                                             TDateTime aAhoraUtc) {
    EnTablasCuentas(FTransaccion, true, "GuardaCodigoEmitido", [&] {
        {
            // Only the account's own rows: those of others are theirs to remove, in their turn.
            TSentencia s(FTransaccion, "DELETE FROM CODIGOS_EMITIDOS_CUENTAS WHERE RFC = :RFC AND "
                                       "(FECHA_HORA <= :DESDE OR FECHA_HORA >= :HASTA)");
            s.Q.ParamByName("RFC").SetAsString(aRfc);
            AsignaHora(s.Q, aAhoraUtc);
            s.Q.ExecQuery();
        }
        TSentencia s(FTransaccion, "INSERT INTO CODIGOS_EMITIDOS_CUENTAS (RFC, DESDE_CONOCIDA, FECHA_HORA) "
                                   "VALUES (:RFC, :CONOCIDA, :AHORA)");
        s.Q.ParamByName("RFC").SetAsString(aRfc);
        s.Q.ParamByName("CONOCIDA").SetAsInteger(aConocida ? 1 : 0);
        s.Q.ParamByName("AHORA").SetAsDateTime(aAhoraUtc);
        s.Q.ExecQuery();
    });
}

// The counterpart of GetInfoVerificacionCodigo for codes asked from other addresses. Without a row
// it gives an empty code, a zero expiry and 0 tries, so that VerificaCodigo can treat both sources
// alike.
void TBrlPersistorRestablecerContrasena::GetCodigoOtrasDirecciones(const std::string& aRfc,
                                                                   std::string& aCodigoVerificacion,
                                                                   TDateTime& aHoraExpiracion, int* aIntentos) {
    EnTablasCuentas(FTransaccion, false, "GetCodigoOtrasDirecciones", [&] {
        TSentencia s(FTransaccion,
                     "SELECT CODIGO, FECHA_HORA_EXPIRA, INTENTOS FROM CODIGOS_OTRAS_DIRECCIONES WHERE RFC = :RFC");
        s.Q.ParamByName("RFC").SetAsString(aRfc);
        s.Q.Open();
        const bool hay = !s.Q.Eof();
        aCodigoVerificacion = hay ? s.Q.Fields(0).AsString() : std::string();
        aHoraExpiracion = hay ? s.Q.Fields(1).AsDateTime() : TDateTime(0);
        if (aIntentos) *aIntentos = hay ? s.Q.Fields(2).AsInteger() : 0;
    });
}

// One row per RFC: a new code replaces the previous one, and INTENTOS goes back to 0 whether the
// row is updated or inserted.
void TBrlPersistorRestablecerContrasena::GuardaCodigoOtrasDirecciones(const std::string& aRfc,
                                                                      const std::string& aCodigoVerificacion,
                                                                      TDateTime aHoraExpiracion) {
    EnTablasCuentas(FTransaccion, true, "GuardaCodigoOtrasDirecciones", [&] {
        TSentencia s(FTransaccion,
                     "UPDATE OR INSERT INTO CODIGOS_OTRAS_DIRECCIONES (RFC, CODIGO, FECHA_HORA_EXPIRA, INTENTOS) "
                     "VALUES (:RFC, :CODIGO, :EXPIRA, 0) MATCHING (RFC)");
        s.Q.ParamByName("RFC").SetAsString(aRfc);
        s.Q.ParamByName("CODIGO").SetAsString(aCodigoVerificacion);
        s.Q.ParamByName("EXPIRA").SetAsDateTime(aHoraExpiracion);
        s.Q.ExecQuery();
    });
}

// A plain UPDATE on purpose of its key: without a stored code there is no row, and none is created
// to hold a count alone.
void TBrlPersistorRestablecerContrasena::GuardaIntentosCodigoOtrasDirecciones(const std::string& aRfc,
                                                                              int aIntentos) {
    EnTablasCuentas(FTransaccion, true, "GuardaIntentosCodigoOtrasDirecciones", [&] {
        TSentencia s(FTransaccion, "UPDATE CODIGOS_OTRAS_DIRECCIONES SET INTENTOS = :INTENTOS WHERE RFC = :RFC");
        s.Q.ParamByName("RFC").SetAsString(aRfc);
        s.Q.ParamByName("INTENTOS").SetAsInteger(aIntentos);
        s.Q.ExecQuery();
    });
}

void TBrlPersistorRestablecerContrasena::BorraCodigoOtrasDirecciones(const std::string& aRfc) {
    EnTablasCuentas(FTransaccion, true, "BorraCodigoOtrasDirecciones", [&] {
        TSentencia s(FTransaccion, "DELETE FROM CODIGOS_OTRAS_DIRECCIONES WHERE RFC = :RFC");
        s.Q.ParamByName("RFC").SetAsString(aRfc);
        s.Q.ExecQuery();
    });
}

// An address not recorded for the account gives the zero date, which the caller tells apart by its
// serial and takes as unknown.
TDateTime TBrlPersistorRestablecerContrasena::GetDireccionConocida(const std::string& aRfc, const std::string& aRed) {
    return EnTablasCuentas(FTransaccion, false, "GetDireccionConocida", [&] {
        TSentencia s(FTransaccion, "SELECT FECHA_HORA FROM DIRECCIONES_CONOCIDAS WHERE RFC = :RFC AND RED = :RED");
        s.Q.ParamByName("RFC").SetAsString(aRfc);
        s.Q.ParamByName("RED").SetAsString(aRed);
        s.Q.Open();
        return s.Q.Eof() ? TDateTime(0) : s.Q.Fields(0).AsDateTime();
    });
}

// Records the sign-in and trims the list in one transaction. The write goes first, so that the new
// address is counted in the list: with aMaximo 5 and a sixth address, the row with the oldest date
// is the sixth read and is deleted.
void TBrlPersistorRestablecerContrasena::GuardaDireccionConocida(const std::string& aRfc, const std::string& aRed,
                                                                 TDateTime aAhoraUtc, int aMaximo) {
    EnTablasCuentas(FTransaccion, true, "GuardaDireccionConocida", [&] {
        {
            TSentencia s(FTransaccion,
                         "UPDATE OR INSERT INTO DIRECCIONES_CONOCIDAS (RFC, RED, FECHA_HORA) VALUES (:RFC, :RED, :AHORA) "
                         "MATCHING (RFC, RED)");
            s.Q.ParamByName("RFC").SetAsString(aRfc);
            s.Q.ParamByName("RED").SetAsString(aRed);
            s.Q.ParamByName("AHORA").SetAsDateTime(aAhoraUtc);
            s.Q.ExecQuery();
        }
        // The older ones beyond aMaximo go.
        std::vector<std::string> viejas;
        {
            // The addresses to remove are collected and this query closed before the deletes, so
            // no row goes while the cursor is on the table. RED in the order settles equal dates
            // the same way each time.
            TSentencia s(FTransaccion,
                         "SELECT RED FROM DIRECCIONES_CONOCIDAS WHERE RFC = :RFC ORDER BY FECHA_HORA DESC, RED");
            s.Q.ParamByName("RFC").SetAsString(aRfc);
            int i = 0;
            for (s.Q.Open(); !s.Q.Eof(); s.Q.Next())
                if (++i > aMaximo) viejas.push_back(s.Q.Fields(0).AsString());
        }
        for (const std::string& red : viejas) {
            TSentencia s(FTransaccion, "DELETE FROM DIRECCIONES_CONOCIDAS WHERE RFC = :RFC AND RED = :RED");
            s.Q.ParamByName("RFC").SetAsString(aRfc);
            s.Q.ParamByName("RED").SetAsString(red);
            s.Q.ExecQuery();
        }
    });
}

// A time of exactly midnight is written as the date alone: an expiry that falls at 00:00:00 is
// stored without a time, and TextoAFechaHora has to read both forms.
std::string TBrlPersistorRestablecerContrasena::FechaHoraATexto(TDateTime aFechaHora) {
    return aFechaHora.TimePart().Serial() == 0 ? aFechaHora.DateText() : aFechaHora.DateTimeText();
}

// Empty or unreadable text gives the zero date instead of an exception; VerificaCodigo takes that
// as no code, so a damaged expiry never lets a code pass.
TDateTime TBrlPersistorRestablecerContrasena::TextoAFechaHora(const std::string& aTexto) {
    std::optional<TDateTime> t = TDateTime::ParseDateTime(os::Trim(aTexto));
    return t ? *t : TDateTime(0);
}

}  // namespace brl
