/*
 * Compares the databases of the configured connections with the object list of ScriptsServidor,
 * and either completes them or only logs what they lack. Recorre opens each configuration
 * database, reads its companies and opens theirs, handing each open connection to a callback:
 * ActualizaBases runs scripts in it, RevisaAlIniciar just looks. Presence is judged from the RDB$
 * system tables, before a script to decide whether it runs and again afterwards to confirm what it
 * made. A database that does not open is handed to the failure callback and the round goes on.
 */
#include "appsserver/esquema/EsquemaServidorBrl.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "appsserver/config/ConexionesBrl.h"
#include "appsserver/config/ConfigServicioBrl.h"
#include "appsserver/config/HilosServicioBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/esquema/ScriptIsqlBrl.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

namespace brl {

namespace fs = std::filesystem;

namespace {

// A database that does not answer is given up after this long.
constexpr int kPlazoConexionSegundos = 15;

struct TBaseDatos {
    TBaseServidor Tipo;
    std::string Descripcion;  // "la base de datos de ... (<path>)", its values escaped
    TBrlDatosConexionBD Datos;
};

// Changes an ASCII first letter only, so "la base" becomes "La base"; an empty text or one that
// starts with another byte comes back as it was.
std::string Mayuscula(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

std::string Lista(const std::vector<std::string>& AElementos) {
    std::string r;
    for (const auto& e : AElementos) r += (r.empty() ? "" : ", ") + e;
    return r;
}

std::string Valor(const std::string& AValor) { return TbrlLogOlvindra::ValorEnLinea(AValor); }

// Returns the connection already open; a failure of Open leaves as an exception, which Recorre
// turns into the reason it gives to AFalla.
std::unique_ptr<db::Connection> Abre(const TBrlDatosConexionBD& ADatos) {
    auto c = std::make_unique<db::Connection>();
    c->SetDatabase(ADatos.DatabasePath());
    c->Params() = TbrlPoolConexiones::ParametrosConexion(ADatos);
    // Has to follow the assignment of the pool's parameters, which would replace it.
    c->Params().push_back("connect_timeout=" + std::to_string(kPlazoConexionSegundos));
    c->Options().Charset = "ISO8859_1";
    c->Open();
    return c;
}

// Counts the rows of the system table for the object's kind, inside the caller's transaction.
// Names are compared as written in the list, so they must have the form the catalogue stores,
// which is upper case for names created without quotes.
bool Existe(db::Connection& ABase, db::Transaction& ATransaccion, const TObjetoServidor& AObjeto) {
    db::Query q;
    q.SetConnection(&ABase);
    q.SetTransaction(&ATransaccion);
    switch (AObjeto.Tipo) {
        case TObjetoServidor::Tabla:
            q.SQL().SetText("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :N");
            break;
        // A column name is unique only within its table, so the table is bound as well.
        case TObjetoServidor::Columna:
            q.SQL().SetText("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$FIELD_NAME = :N AND "
                            "RDB$RELATION_NAME = :T");
            q.ParamByName("T").SetAsString(AObjeto.TablaColumna);
            break;
        case TObjetoServidor::Generador:
            q.SQL().SetText("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = :N");
            break;
        case TObjetoServidor::Indice:
            q.SQL().SetText("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = :N");
            break;
        // An inactive trigger counts as missing, so its script runs again; a null flag is read as
        // 0, that is, active.
        case TObjetoServidor::Disparador:
            q.SQL().SetText("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = :N AND RDB$RELATION_NAME = :T "
                            "AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0");
            q.ParamByName("T").SetAsString(AObjeto.TablaColumna);
            break;
    }
    q.ParamByName("N").SetAsString(AObjeto.Nombre);
    q.Open();
    const bool existe = q.Fields(0).AsInteger() > 0;
    q.Close();
    return existe;
}

std::vector<TObjetoServidor> FaltantesDe(db::Connection& ABase, const std::vector<TObjetoServidor>& AObjetos) {
    db::Transaction t;
    t.SetDefaultConnection(&ABase);
    // The check writes nothing, and read committed lets it see what Ejecuta has just committed on
    // the same connection.
    t.SetIsolationLevel(db::IsolationLevel::ReadOnlyReadCommitted);
    t.StartTransaction();
    std::vector<TObjetoServidor> r;
    for (const auto& o : AObjetos)
        if (!Existe(ABase, t, o)) r.push_back(o);
    t.Commit();
    return r;
}

// One statement, committed by itself.
void Ejecuta(db::Connection& ABase, const std::string& ASentencia) {
    // Later statements may need the objects of earlier ones, as an index needs its table, and
    // Firebird completes DDL at the commit. When Execute throws, the commit is not reached, but
    // the statements run before this one stay in the database.
    db::Transaction t;
    t.SetDefaultConnection(&ABase);
    t.StartTransaction();
    {
        db::Query q;
        q.SetConnection(&ABase);
        q.SetTransaction(&t);
        // Trigger and block bodies write their variables as :NAME, which would otherwise be taken
        // for query parameters.
        q.SetParamCheck(false);
        q.SQL().SetText(ASentencia);
        q.Execute();
        q.Close();
    }
    // Comes after the query's block, so that no query is still using the transaction when it ends.
    t.Commit();
}

// Reads the whole list into memory, so the caller can let go of the configuration database before
// it opens the first company.
std::vector<std::string> Empresas(db::Connection& AConfig) {
    db::Transaction t;
    t.SetDefaultConnection(&AConfig);
    t.SetIsolationLevel(db::IsolationLevel::ReadOnlyReadCommitted);
    t.StartTransaction();
    std::vector<std::string> r;
    {
        db::Query q;
        q.SetConnection(&AConfig);
        q.SetTransaction(&t);
        q.SQL().SetText("SELECT NOMBRE_CORTO FROM EMPRESAS ORDER BY NOMBRE_CORTO");
        q.Open();
        for (; !q.Eof(); q.Next()) r.push_back(q.Fields(0).AsString());
        q.Close();
    }
    t.Commit();
    return r;
}

using TVisita = std::function<void(const TBaseDatos&, db::Connection&)>;
using TFalla = std::function<void(const TBaseDatos&, const std::string&)>;

// Each database of the connections once: AVisita for each one that opens, AFalla for
// each one that does not, with why; the round ends before the next database once ASigue
// says no.
void Recorre(TbrlConfigServicio& AConfig, const TVisita& AVisita, const TFalla& AFalla,
             const std::function<bool()>& ASigue) {
    TbrlConexiones conexiones;
    conexiones.Load();
    // The connections of one folder share its databases (the first one's account).
    struct TGrupo {
        std::string Ruta;
        TConexion Cuenta;
        std::vector<std::string> Nombres;
    };
    std::vector<TGrupo> grupos;
    for (const auto& nombre : AConfig.GetNombresConexiones()) {
        const TConexion& cuenta = AConfig.GetDatosConexion(nombre);
        conexiones.SetConexionActual(nombre);
        const std::string ruta = conexiones.DataBasePath();
        // Searched again for each connection, since emplace_back may move the groups and leave an
        // earlier pointer dangling. Two connections with the same path end in one group: its
        // databases are visited once and the messages name both connections.
        TGrupo* g = nullptr;
        for (auto& x : grupos)
            if (x.Ruta == ruta) g = &x;
        if (!g) g = &grupos.emplace_back(TGrupo{ruta, cuenta, {}});
        g->Nombres.push_back(Valor(nombre));
    }
    for (const auto& g : grupos) {
        const std::string de =
            (g.Nombres.size() == 1 ? "de la conexión " : "de las conexiones ") + Lista(g.Nombres);
        const TBrlDatosConexionBD config(g.Ruta + "/System/Config.fdb", g.Cuenta.Usuario, g.Cuenta.Contrasena);
        const TBaseDatos base{TBaseServidor::Configuracion,
                              "la base de datos de configuración " + de + " (" + Valor(config.DatabasePath()) + ")",
                              config};
        if (!ASigue()) return;
        // Declared outside the block so that the names outlive the configuration connection, which
        // is released at the block's end.
        std::vector<std::string> empresas;
        {
            std::unique_ptr<db::Connection> c;
            try {
                c = Abre(config);
            } catch (const std::exception& e) {
                AFalla(base, std::string("no se pudo abrir: ") + e.what());
                // Without the configuration database its companies are unknown, so the whole group
                // is left and the next one begins.
                continue;
            }
            // Outside the try on purpose of the flow: an exception from the visitor ends the round
            // instead of being told as a failure to open, so a visitor that wants the round to
            // continue must catch its own.
            AVisita(base, *c);
            try {
                empresas = Empresas(*c);
            } catch (const std::exception& e) {
                // The list stays empty here, so the loop below has nothing to do for this group.
                AFalla(base, std::string("no se pudo leer la tabla EMPRESAS: ") + e.what());
            }
        }
        for (const auto& empresa : empresas) {
            TBaseDatos b{TBaseServidor::Empresa, "la base de datos de la empresa " + Valor(empresa) + " " + de, {}};
            // The name becomes part of a file path below, so it is checked before the path is
            // built; a refused one is reported without a path and the next company follows.
            if (!TbrlConexiones::NombreEmpresaSeguro(empresa)) {
                AFalla(b, "el nombre de la empresa no es el de un archivo de la carpeta de la conexión");
                continue;
            }
            // With the folder /datos and the company ACME this gives /datos/ACME.fdb, opened with
            // the account of the group's first connection.
            b.Datos = TBrlDatosConexionBD(g.Ruta + "/" + empresa + ".fdb", g.Cuenta.Usuario, g.Cuenta.Contrasena);
            b.Descripcion += " (" + Valor(b.Datos.DatabasePath()) + ")";
            if (!ASigue()) return;
            std::unique_ptr<db::Connection> c;
            try {
                c = Abre(b.Datos);
            } catch (const std::exception& e) {
                AFalla(b, std::string("no se pudo abrir: ") + e.what());
                continue;
            }
            AVisita(b, *c);
        }
    }
}

std::string Descripciones(const std::vector<TObjetoServidor>& AObjetos) {
    std::vector<std::string> d;
    for (const auto& o : AObjetos) d.push_back(o.Descripcion());
    return Lista(d);
}

// Runs on the database each script of its kind one of whose objects it lacks; what it
// made, one text each.
std::vector<std::string> Completa(db::Connection& ABase, TBaseServidor ATipo,
                                  const std::vector<std::vector<TSentenciaScript>>& ASentencias) {
    std::vector<std::string> hechos;
    const auto& scripts = ScriptsServidor();
    // The index serves both scripts and ASentencias, which must have the same length and order; a
    // script of the other kind is passed over without shifting them.
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        if (scripts[i].Base != ATipo) continue;
        // Checked when the script's turn comes, so it sees what earlier scripts made: on an empty
        // configuration database script 50 creates TRABAJOS_OLVINDRA and script 51 then finds only
        // its columns missing. A single missing object makes the whole script run.
        const std::vector<TObjetoServidor> faltan = FaltantesDe(ABase, scripts[i].Objetos);
        if (faltan.empty()) continue;
        for (const auto& s : ASentencias[i]) {
            try {
                Ejecuta(ABase, s.Texto);
            } catch (const std::exception& e) {
                // Adds the script and the statement's line to the engine's text. The exception
                // also keeps the remaining scripts from running on this database.
                throw std::runtime_error("falló db/" + scripts[i].Ruta + ", línea " + std::to_string(s.Linea) + ": " +
                                         e.what());
            }
        }
        // Statements that all succeed do not prove the objects exist, so those that were missing
        // are looked up again.
        const std::vector<TObjetoServidor> siguen = FaltantesDe(ABase, faltan);
        if (!siguen.empty())
            throw std::runtime_error("db/" + scripts[i].Ruta + " no hizo " + Descripciones(siguen));
        // A column of a table the script made came with it.
        auto hecha = [&](const std::string& tabla) {
            for (const auto& o : faltan)
                if (o.Tipo == TObjetoServidor::Tabla && o.Nombre == tabla) return true;
            return false;
        };
        // If CODIGOS_FALLIDOS_CUENTAS was missing together with its column FALLIDOS_CONOCIDAS,
        // only the table is told; if the table was there, the text is "se agregó la columna
        // CODIGOS_FALLIDOS_CUENTAS.FALLIDOS_CONOCIDAS".
        for (const auto& o : faltan) {
            if (o.Tipo == TObjetoServidor::Columna && hecha(o.TablaColumna)) continue;
            hechos.push_back((o.Tipo == TObjetoServidor::Columna ? "se agregó " : "se creó ") + o.Descripcion());
        }
    }
    return hechos;
}

}  // namespace

// Joins the lists of the scripts of that kind first, so that one transaction serves the whole
// check.
std::vector<TObjetoServidor> TbrlEsquemaServidor::Faltantes(db::Connection& ABase, TBaseServidor ATipo) {
    std::vector<TObjetoServidor> objetos;
    for (const auto& s : ScriptsServidor())
        if (s.Base == ATipo) objetos.insert(objetos.end(), s.Objetos.begin(), s.Objetos.end());
    return FaltantesDe(ABase, objetos);
}

std::string TbrlEsquemaServidor::CarpetaScripts() {
    std::error_code ec;
    // On Linux this link leads to the running binary, whatever the working directory:
    // /opt/x/bin/olvindra gives /opt/x/share/brelanto/db. The error code keeps a failure from
    // throwing, and the source folder is used instead.
    const fs::path programa = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path instalada = programa.parent_path().parent_path() / "share" / "brelanto" / "db";
        if (fs::is_directory(instalada, ec)) return instalada.string();
    }
    return BRL_DB_FUENTES;
}

int TbrlEsquemaServidor::ActualizaBases(std::ostream& AOut, std::ostream& AErr) {
    // Every script is read before any database is touched.
    const std::string carpeta = CarpetaScripts();
    const auto& scripts = ScriptsServidor();
    std::vector<std::vector<TSentenciaScript>> sentencias;
    // One entry is added per script in list order, which Completa relies on to pair them; a script
    // that cannot be read or split ends the run with 1 rather than leaving a gap.
    for (const auto& s : scripts) {
        const std::string ruta = carpeta + "/" + s.Ruta;
        std::ifstream in(ruta, std::ios::binary);
        if (!in.is_open()) {
            AErr << "olvindra: no se puede leer el script " << ruta << ": " << std::strerror(errno) << std::endl;
            return 1;
        }
        std::ostringstream texto;
        texto << in.rdbuf();
        try {
            sentencias.push_back(LeeScriptIsql(texto.str()));
        } catch (const std::exception& e) {
            AErr << "olvindra: el script " << ruta << " no se puede ejecutar, " << e.what() << std::endl;
            return 1;
        }
    }
    int bases = 0, fallas = 0;
    try {
        TbrlConfigServicio config;
        const std::string archivo = config.PathXml() + TbrlConfigServicio::NombreArchivo;
        std::error_code ec;
        if (!fs::exists(archivo, ec)) {
            AErr << "olvindra: no existe el archivo de configuración " << archivo << "." << std::endl;
            return 1;
        }
        config.Load();
        AOut << "Scripts de " << carpeta << "." << std::endl;
        Recorre(
            config,
            [&](const TBaseDatos& b, db::Connection& c) {
                ++bases;
                try {
                    const std::vector<std::string> hechos = Completa(c, b.Tipo, sentencias);
                    AOut << Mayuscula(b.Descripcion) << ": "
                         << (hechos.empty() ? std::string("sin cambios, tiene todo lo que usa el servidor.")
                                            : Lista(hechos) + ".")
                         << std::endl;
                } catch (const std::exception& e) {
                    // Caught inside the visit so that the round goes on with the next database;
                    // the count makes the final result 1.
                    ++fallas;
                    AErr << Mayuscula(b.Descripcion) << ": " << e.what() << std::endl;
                }
            },
            [&](const TBaseDatos& b, const std::string& AMotivo) {
                ++bases;
                ++fallas;
                AErr << Mayuscula(b.Descripcion) << ": " << AMotivo << std::endl;
            },
            [] { return true; });
    } catch (const std::exception& e) {
        AErr << "olvindra: " << e.what() << std::endl;
        return 1;
    }
    // No connections is no failure: the result stays 0.
    if (bases == 0) AOut << "El archivo de configuración no nombra ninguna conexión." << std::endl;
    if (fallas > 0)
        AErr << "olvindra: " << fallas << (fallas == 1 ? " base de datos no quedó completa." : " bases de datos no quedaron completas.")
             << std::endl;
    return fallas > 0 ? 1 : 0;
}

void TbrlEsquemaServidor::RevisaAlIniciar() {
    // The thread loads settings of its own and shares no local state with the caller. Deteniendo
    // is asked before each database is opened, so a stop ends the round there.
    TbrlHilosServicio::Inicia([] {
        try {
            TbrlConfigServicio config;
            config.Load();
            Recorre(
                config,
                [](const TBaseDatos& b, db::Connection& c) {
                    std::vector<TObjetoServidor> faltan;
                    try {
                        faltan = Faltantes(c, b.Tipo);
                    } catch (const std::exception&) {
                        // Leaves this visit only; Recorre goes on with the next database.
                        return;  // lost meanwhile
                    }
                    if (!faltan.empty())
                        TbrlLogOlvindra::RegistrarEnLog(Mayuscula(b.Descripcion) + " no tiene lo que usa este servidor: " +
                                                        Descripciones(faltan) + "; ejecute " + Orden + ".");
                },
                [](const TBaseDatos&, const std::string&) {}, [] { return !TbrlHilosServicio::Deteniendo(); });
        } catch (...) {
            // Settings it cannot read now: the routes tell of them.
        }
    });
}

}  // namespace brl
