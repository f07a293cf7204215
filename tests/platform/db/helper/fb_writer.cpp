// Opens a database, inserts one row into PRUEBA and commits: fb_writer <database> <id> <name>.
// With a fourth argument "sigterm" it then attaches once more and sends itself SIGTERM,
// which must end it.
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

int main(int argc, char** argv) {
    const bool sigterm = argc == 5 && std::string(argv[4]) == "sigterm";
    if (argc != 4 && !sigterm) {
        std::fprintf(stderr, "usage: fb_writer DATABASE ID NAME [sigterm]\n");
        return 2;
    }
    try {
        brl::db::Connection c;
        c.SetDatabase(argv[1]);
        c.Params() = {"user_name=SYSDBA"};
        c.Open();
        brl::db::Transaction t;
        t.SetDefaultConnection(&c);
        brl::db::Query q;
        q.SetConnection(&c);
        q.SetTransaction(&t);
        q.SQL().SetText("INSERT INTO PRUEBA (ID, NOMBRE) VALUES (:ID, :NOMBRE)");
        q.ParamByName("ID").SetAsInteger(std::stoi(argv[2]));
        q.ParamByName("NOMBRE").SetAsString(argv[3]);
        q.Execute();
        t.Commit();
        if (sigterm) {
            brl::db::Connection again;
            again.SetDatabase(argv[1]);
            again.Params() = {"user_name=SYSDBA"};
            again.Open();
            std::raise(SIGTERM);
            std::fprintf(stderr, "fb_writer: still running after SIGTERM\n");
            return 3;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fb_writer: %s\n", e.what());
        return 1;
    }
}
