/*
 * Looks up employees in the company database and authenticates one, either from the number a
 * biometric reader identifies or from a number and password sent as JSON. The factory gives an
 * authenticator without collaborators, so ConfiguraAutentificador has to supply them before
 * AutenticaUsuario, which raises if a required one is missing. Both ways fetch the employee
 * through the same reader interface and refuse a status other than "A". The database reader in
 * turn needs SetTransaction before its queries.
 */
#include "appsserver/attendance/AutentificadorEmpleadoBrl.h"

#include "appsserver/config/ConversionesBrl.h"

#include <optional>
#include <stdexcept>

#include "appsserver/attendance/AccesoDatosAsistenciaBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/db/Error.h"
#include "platform/http/Json.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

const char* const kNoExiste = "El número de empleado indicado no existe.";
const char* const kNoActivo = "El empleado indicado no está activo.";

// Roles are told apart by type: an entry that does not cast to T is passed over, so the list's
// order matters only between entries of the same role. With none found the destination stays
// empty, which is no error here.
template <class T>
void TomaPrimero(const TbrlListaInterfaces& aLista, std::shared_ptr<T>& aDestino) {
    if (aDestino) return;
    for (const auto& i : aLista)
        if (auto r = std::dynamic_pointer_cast<T>(i)) {
            aDestino = std::move(r);
            return;
        }
}

template <class T>
T& Requerido(const std::shared_ptr<T>& p, const char* aQue) {
    if (!p) throw std::runtime_error(std::string("Error en el autentificador de empleados: ") + aQue + " no asignado.");
    return *p;
}

// A missing member and one that is not a string both give empty text, so {"NUM_EMPLEADO": 15}
// counts as no number, while {"NUM_EMPLEADO": "15"} is read.
std::string TextoDe(const http::TJsonObject& o, const char* aNombre) {
    const http::TJsonValue* v = o.Find(aNombre);
    return v && v->IsString() ? v->Value() : std::string();
}

}  // namespace

// ---- employee reader ----------------------------------------------------------

TbrlLectorEmpleadoDB::TbrlLectorEmpleadoDB()
    : FDtstEmpleado(std::make_unique<TbrlDADataset>()), FDtstEmpleados(std::make_unique<TbrlDADataset>()) {
    asistencia::AsignaSQL(*FDtstEmpleado, {"SELECT B.* ", "FROM CLAVES_EMPLEADOS A ", "JOIN EMPLEADOS B ",
                                           "ON B.EMPLEADO_ID = A.EMPLEADO_ID ",
                                           "WHERE A.CLAVE_EMPLEADO = :CLAVE_EMPLEADO "});
}

TbrlLectorEmpleadoDB::~TbrlLectorEmpleadoDB() = default;

// The transaction is kept as a plain pointer, not owned, and passed on to each employee read; it
// has to stay alive while the reader uses it.
void TbrlLectorEmpleadoDB::SetTransaction(TbrlDATransaction* aTransaction) {
    FTransaction = aTransaction;
    asistencia::VinculaQueries(aTransaction, {FDtstEmpleado.get(), FDtstEmpleados.get()});
}

std::unique_ptr<TbrlEmpleado> TbrlLectorEmpleadoDB::GetEmpleado(const std::string& aNumEmpleado) {
    auto empleado = std::make_unique<TbrlEmpleado>();
    empleado->SetTransaction(FTransaction);
    // CLAVES_EMPLEADOS.CLAVE_EMPLEADO holds 20 characters: a longer key is nobody's.
    if (!CabeEnColumna(aNumEmpleado, 20)) throw std::runtime_error(kNoExiste);
    TbrlDADataset& d = *FDtstEmpleado;
    d.Close();
    d.ParamByName("CLAVE_EMPLEADO").SetAsString(aNumEmpleado);
    d.Open();
    if (d.Eof()) {
        d.Close();
        throw std::runtime_error(kNoExiste);
    }
    try {
        empleado->LoadFromDataset(&d);
    } catch (...) {
        // Whatever goes wrong while loading the row is answered as a number that does not exist;
        // the original cause is not passed on.
        d.Close();
        throw std::runtime_error(kNoExiste);
    }
    d.Close();
    return empleado;
}

std::vector<std::unique_ptr<TbrlEmpleado>> TbrlLectorEmpleadoDB::GetEmpleados(const std::vector<std::string>& aParametros) {
    std::string condicion;
    // The conditions "A = 1" and "B = 2" give "WHERE A = 1 AND B = 2". An empty list gives no
    // WHERE, and so every employee.
    for (const auto& p : aParametros) condicion += (condicion.empty() ? "WHERE " : " AND ") + p;
    TbrlDADataset& d = *FDtstEmpleados;
    d.Close();
    asistencia::AsignaSQL(d, {"SELECT * ", "FROM EMPLEADOS ", condicion, "ORDER BY NUMERO ASC"});
    d.Open();
    // Going to the last row and back lets RecordCount cover the whole result for the reserve
    // below. The loop itself ends at Eof and does not depend on that count.
    d.Last();
    d.First();
    std::vector<std::unique_ptr<TbrlEmpleado>> empleados;
    empleados.reserve(static_cast<std::size_t>(d.RecordCount()));
    for (; !d.Eof(); d.Next()) {
        auto e = std::make_unique<TbrlEmpleado>();
        e->SetTransaction(FTransaction);
        // A failed load is raised as it is, unlike in GetEmpleado, so the caller gets the whole
        // list or none of it.
        e->LoadFromDataset(&d);
        empleados.push_back(std::move(e));
    }
    d.Close();
    return empleados;
}

// ---- reader authentication -----------------------------------------------------

void TrblAutentificadorLectorBiometrico::ConfiguraAutentificador(const TbrlListaInterfaces& aConfiguraciones) {
    TomaPrimero(aConfiguraciones, FLectorBiometrico);
    TomaPrimero(aConfiguraciones, FLectorEmpleado);
}

// The parameter text is ignored: the identity comes from the reader alone.
bool TrblAutentificadorLectorBiometrico::AutenticaUsuario(const std::string&, std::unique_ptr<TbrlEmpleado>& aEmpleado) {
    try {
        auto usuario = Requerido(FLectorBiometrico, "lector biométrico").AutenticaUsuario();
        FnumEmpleado = usuario->Numero();
    } catch (const TbrlException&) {
        throw;  // the server's own answer (a claim the database could not take)
    } catch (const db::Error&) {
        throw;  // the engine's text is the log's, never the answer's
    } catch (const std::exception& e) {
        // This also takes in a reader never configured, since Requerido raises inside the try.
        // Handlers are tried in order, so the two above have to stay ahead of this one to keep
        // their errors unwrapped.
        throw std::runtime_error(std::string("Error al autentificar el empleado mediante el lector biométrico.\r\n") +
                                 e.what());
    }
    // Outside the try on purpose of the message: an unknown number keeps its own text, without the
    // biometric prefix.
    aEmpleado = Requerido(FLectorEmpleado, "lector de empleados").GetEmpleado(FnumEmpleado);
    // The caller's pointer is already filled when this raises, so only a return of true means the
    // employee was accepted.
    if (aEmpleado->Estatus() != "A") throw std::runtime_error(kNoActivo);
    return true;
}

// ---- credentials authentication ----------------------------------------------

TbrlIntentosContrasena::TComprobacion TbrlLimiteIntentosAsistencia::Comprueba(const TbrlEmpleado& aEmpleado,
                                                                            const std::string& aNumero) const {
    // Counted per employee: every key or spelling that finds the employee is one account.
    return FIntentos.Comprueba("ASISTENCIA\n" + FBaseDatos + "\n" + std::to_string(aEmpleado.EmpleadoId()), FCliente,
                               "de contraseña de asistencia del número de empleado " +
                                   TbrlLogOlvindra::ValorEnLinea(aNumero) + FLugar);
}

void TbrlAutentificadorEmpleadoCredenciales::ConfiguraAutentificador(const TbrlListaInterfaces& aConfiguraciones) {
    TomaPrimero(aConfiguraciones, FLectorEmpleado);
    // Optional, unlike the employee reader: without it the password is checked and nothing is
    // counted.
    TomaPrimero(aConfiguraciones, FLimiteIntentos);
}

bool TbrlAutentificadorEmpleadoCredenciales::AutenticaUsuario(const std::string& aParametros,
                                                              std::unique_ptr<TbrlEmpleado>& aEmpleado) {
    http::TJsonObject parametros = http::ParseJsonObject(aParametros);
    std::string numero = TextoDe(parametros, "NUM_EMPLEADO");
    std::string contrasena = TextoDe(parametros, "CONTRASENA");
    // Trimming serves only this test. Blanks alone count as not given, but the number and password
    // go on exactly as they were sent.
    if (os::Trim(numero).empty() || os::Trim(contrasena).empty())
        throw std::runtime_error("El número de empleado o contraseña no han sido indicados.");
    std::unique_ptr<TbrlEmpleado> empleado = Requerido(FLectorEmpleado, "lector de empleados").GetEmpleado(numero);
    // Comes before the attempt is opened, so a try on an inactive employee is not counted.
    if (empleado->Estatus() != "A") throw std::runtime_error(kNoActivo);
    // Opened before the password is compared and settled by Fallo or Acierto according to the
    // result. It stays empty when no limit was configured.
    std::optional<TbrlIntentosContrasena::TComprobacion> comprobacion;
    if (FLimiteIntentos) comprobacion.emplace(FLimiteIntentos->Comprueba(*empleado, numero));
    if (!empleado->ValidaClaveAppAsistencia(contrasena)) {
        if (comprobacion) comprobacion->Fallo();
        return false;
    }
    if (comprobacion) comprobacion->Acierto();
    // Handed over only after the password matched; a mismatch or an exception leaves the caller's
    // pointer as it was.
    aEmpleado = std::move(empleado);
    return true;
}

std::shared_ptr<IBrlAutentificadorEmpleado> TbrlFactoryAutentificadorEmpleado::CrearAutentificadorEmpleado(
    const std::string& aTipoAutenticacion) {
    if (aTipoAutenticacion == "B") return std::make_shared<TrblAutentificadorLectorBiometrico>();
    if (aTipoAutenticacion == "C") return std::make_shared<TbrlAutentificadorEmpleadoCredenciales>();
    // Callers have to test for this before configuring the result.
    return nullptr;
}

}  // namespace brl
