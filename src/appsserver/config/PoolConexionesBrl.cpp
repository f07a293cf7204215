#include "appsserver/config/PoolConexionesBrl.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "common/ExceptionBrl.h"
#include "common/TextoAjenoBrl.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/os/Encoding.h"

namespace brl {

config::TPoolOpciones TbrlPoolConexiones::OpcionesPredeterminadas() {
    config::TPoolOpciones o;
    o.MaxPorDestino = 100;
    o.MinPorDestino = 0;
    o.Vida = std::chrono::milliseconds(120000);
    o.Validar = true;
    return o;
}

TbrlPoolConexiones::TbrlPoolConexiones(config::TPoolOpciones AOpciones) : FPool(AOpciones) {}

TbrlPoolConexiones::~TbrlPoolConexiones() = default;

std::vector<std::string> TbrlPoolConexiones::ParametrosConexion(const TBrlDatosConexionBD& ADatosConexion) {
    std::vector<std::string> p;
    p.push_back("user_name=" + ADatosConexion.Usuario());
    p.push_back("password=" + ADatosConexion.Password());
    if (os::ToUpperText(ADatosConexion.Usuario()) != "SYSDBA") p.push_back(std::string("sql_role_name=").append(Rol));
    return p;
}

std::string TbrlPoolConexiones::Clave(const TBrlDatosConexionBD& ADatosConexion) {
    std::string k = ADatosConexion.DatabasePath();
    for (const auto& line : ParametrosConexion(ADatosConexion)) {
        k += '\n';
        k += line;
    }
    return k;
}

std::pair<int, int> TbrlPoolConexiones::Cuenta(const TBrlDatosConexionBD& ADatosConexion) {
    return FPool.Cuenta(Clave(ADatosConexion));
}

void TbrlPoolConexiones::RevisaEmpresaListada(const TBrlDatosConexionBD& ADatosConexion) {
    const TBrlDatosConexionBD config(ADatosConexion.ConfigEmpresas(), ADatosConexion.Usuario(),
                                     ADatosConexion.Password());
    bool listada = false;
    {
        TbrlConexionPool c = NuevaConexion(config);
        try {
            db::Transaction t;
            t.SetDefaultConnection(c.get());
            t.SetIsolationLevel(db::IsolationLevel::ReadOnlyReadCommitted);
            t.StartTransaction();
            db::Query q;
            q.SetConnection(c.get());
            q.SetTransaction(&t);
            // Compared here, byte for byte: the database would also take a name that
            // differs in trailing blanks, which names another file.
            q.SQL().SetText("SELECT NOMBRE_CORTO FROM EMPRESAS");
            q.Open();
            for (; !q.Eof() && !listada; q.Next()) listada = q.Fields(0).AsString() == ADatosConexion.Empresa();
            q.Close();
            t.Commit();
        } catch (const db::DatabaseError& e) {
            if (e.Unreachable())
                std::throw_with_nested(TbrlErrorPasajero(MensajeSinConexion,
                                                         "Base de datos: " + config.DatabasePath() + SaltoPropio() + TextoAjeno(e.what())));
            std::throw_with_nested(std::runtime_error(MensajeSinConexion));
        }
    }
    if (!listada)
        throw TbrlBaseInexistente(ADatosConexion.MensajeInexistente(), 400, "TbrlPoolConexiones", "NuevaConexion", "");
}

TbrlConexionPool TbrlPoolConexiones::NuevaConexion(const TBrlDatosConexionBD& ADatosConexion) {
    // A company that EMPRESAS does not list is not served, whatever file bears its name:
    // the databases served are the ones olvindra --upgrade-databases brings up to date.
    if (!ADatosConexion.Empresa().empty()) RevisaEmpresaListada(ADatosConexion);
    auto crear = [&ADatosConexion]() {
        auto db = std::make_unique<TbrlDADatabase>();
        db->SetDatabase(ADatosConexion.DatabasePath());
        db->Options().Charset = "ISO8859_1";
        // A text the columns cannot hold is refused, never stored as '?'.
        db->Options().RefuseUnstorableText = true;
        db->Params().clear();
        for (auto& line : ParametrosConexion(ADatosConexion)) db->Params().push_back(std::move(line));
        db->Open();
        return db;
    };
    // A pooled connection answers an information request before it is handed out.
    auto validar = [](TbrlDADatabase& db) { return !db.ServerVersion().empty(); };
    // A company whose local file does not exist is named as such, not as a failure of the database.
    auto siInexistente = [&ADatosConexion] {
        const std::string archivo = db::ClientDatabaseName(ADatosConexion.DatabasePath());
        std::error_code ec;
        if (!ADatosConexion.MensajeInexistente().empty() && !db::IsServerLocation(archivo) &&
            !std::filesystem::exists(archivo, ec) && !ec)
            throw TbrlBaseInexistente(ADatosConexion.MensajeInexistente(), 400, "TbrlPoolConexiones", "NuevaConexion",
                                      "");
    };
    try {
        return FPool.Tomar(Clave(ADatosConexion), crear, validar);
    } catch (const db::DatabaseError& e) {
        siInexistente();
        // Out of reach for now: the log names the database and the engine's text.
        if (e.Unreachable())
            std::throw_with_nested(TbrlErrorPasajero(
                MensajeSinConexion, "Base de datos: " + ADatosConexion.DatabasePath() + SaltoPropio() + TextoAjeno(e.what())));
        std::throw_with_nested(std::runtime_error(MensajeSinConexion));
    } catch (...) {
        siInexistente();
        throw std::runtime_error(MensajeSinConexion);
    }
}

TbrlPoolConexiones& PoolConexionesProceso() {
    static TbrlPoolConexiones* pool = new TbrlPoolConexiones();
    return *pool;
}

}  // namespace brl
