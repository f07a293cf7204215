// Opens a database, inserts one row into PRUEBA and commits: fb_writer <database> <id> <name>.
#include <cstdio>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fb_writer DATABASE ID NAME\n");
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
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fb_writer: %s\n", e.what());
        return 1;
    }
}
