#pragma once
// The objects the apps server owns in the databases it uses, each by the script of db/
// that makes it: `olvindra --upgrade-databases` runs a script where one of its objects is
// missing, and the service's start names a database that lacks one.
#include <string>
#include <vector>

namespace brl {

// System/Config.fdb of a connection, or a company database (<company>.fdb).
enum class TBaseServidor { Configuracion, Empresa };

struct TObjetoServidor {
    enum TTipo { Tabla, Columna, Generador, Indice, Disparador };
    TTipo Tipo = Tabla;
    std::string Nombre;
    std::string TablaColumna = {};  // the table of a column or of a trigger

    // "la tabla X", "la columna T.C", "el generador G", "el índice I", "el disparador D".
    std::string Descripcion() const;
};

struct TScriptServidor {
    TBaseServidor Base;
    std::string Ruta;  // under db/, e.g. "config/50-trabajos-olvindra.sql"
    std::vector<TObjetoServidor> Objetos;
};

// Every script, in the order they run on a database of its kind.
const std::vector<TScriptServidor>& ScriptsServidor();

}  // namespace brl
