#pragma once
// The server's own objects in the databases of its connections (ObjetosServidorBrl.h):
// every System/Config.fdb of the connections the settings file names and each company
// database its EMPRESAS lists (<folder>/<NOMBRE_CORTO>.fdb), as the routes reach them.
//   olvindra --upgrade-databases    TbrlEsquemaServidor::ActualizaBases
//   the service's start             TbrlEsquemaServidor::RevisaAlIniciar
#include <iosfwd>
#include <string>
#include <vector>

#include "appsserver/esquema/ObjetosServidorBrl.h"

namespace brl {

namespace db {
class Connection;
}

class TbrlEsquemaServidor {
public:
    static constexpr const char* Orden = "olvindra --upgrade-databases";

    // The objects of that kind of database that this one lacks, in the list's order.
    static std::vector<TObjetoServidor> Faltantes(db::Connection& ABase, TBaseServidor ATipo);

    // The folder of the scripts: share/brelanto/db beside the installed program
    // (<prefix>/bin/olvindra), else the db/ folder of the source tree it was built from.
    static std::string CarpetaScripts();

    // Runs, on every database, each script of its kind one of whose objects it lacks,
    // and tells on AOut what it did to each database (on AErr each one it could not
    // open or complete, and why). 0 when every database has every object.
    static int ActualizaBases(std::ostream& AOut, std::ostream& AErr);

    // A thread of the service's own that writes in the server log one line for each
    // database that lacks an object, naming them and Orden; a database it cannot reach
    // now is left to the routes and the jobs, which tell of it.
    static void RevisaAlIniciar();
};

}  // namespace brl
