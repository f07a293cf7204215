// The server's scripts read as isql reads them: the statements the engine gets, where
// each begins, and the isql commands that are refused.
#include <gtest/gtest.h>

#include "appsserver/esquema/ScriptIsqlBrl.h"

using brl::LeeScriptIsql;
using brl::TSentenciaScript;

namespace {

// Flattens the list to "line:text|" for each statement, so one string comparison checks the
// number, order, lines and texts at once. An empty list gives "".
std::string Muestra(const std::vector<TSentenciaScript>& s) {
    std::string r;
    for (const auto& x : s) r += std::to_string(x.Linea) + ":" + x.Texto + "|";
    return r;
}

}  // namespace

TEST(ScriptIsql, TheStatementsAndTheirLines) {
    struct Caso {
        const char* nombre;
        const char* script;
        const char* sentencias;
    } casos[] = {
        {"one statement and its commit", "CREATE TABLE A (X INTEGER);\nCOMMIT;\n", "1:CREATE TABLE A (X INTEGER)|"},
        {"commit work, in any case", "commit work;\nCommit;\nDROP TABLE A;", "3:DROP TABLE A|"},
        {"a block under another terminator",
         "-- head\n\nSET TERM ^ ;\n\nEXECUTE BLOCK AS\nBEGIN\n  X = 1;\nEND^\n\nSET TERM ; ^\n\nCOMMIT;\n",
         "5:EXECUTE BLOCK AS\nBEGIN\n  X = 1;\nEND|"},
        {"a terminator of two characters, lower case", "set term !! ;\nSELECT 1 FROM R!!\nset term ; !!\nSELECT 2 FROM R;",
         "2:SELECT 1 FROM R|4:SELECT 2 FROM R|"},
        {"terminators inside texts, names and comments",
         "INSERT INTO T VALUES ('a;b', \"c;d\"); -- e;f\n/* g;\nh */ SELECT 'it''s;' FROM R;",
         "1:INSERT INTO T VALUES ('a;b', \"c;d\")|3:SELECT 'it''s;' FROM R|"},
        {"a comment inside a statement stays", "SELECT 1 -- one;\nFROM R;", "1:SELECT 1 -- one;\nFROM R|"},
        {"a text over several lines", "SELECT 'a\n;\nb' FROM R;\nSELECT 3 FROM R;",
         "1:SELECT 'a\n;\nb' FROM R|4:SELECT 3 FROM R|"},
        {"statements of the engine that begin with SET", "SET GENERATOR G TO 5;\nSET STATISTICS INDEX I;",
         "1:SET GENERATOR G TO 5|2:SET STATISTICS INDEX I|"},
        {"only comments", "-- nothing\n/* at all */\n", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(Muestra(LeeScriptIsql(c.script)), c.sentencias);
    }
}

TEST(ScriptIsql, WhatItDoesNotRunFailsTheReadingAndSaysWhere) {
    struct Caso {
        const char* script;
        const char* error;
    } casos[] = {
        {"SELECT 1 FROM R;\nCONNECT 'otra.fdb' USER 'SYSDBA';", "línea 2: no se ejecuta CONNECT de isql"},
        {"INPUT 'otro.sql';", "línea 1: no se ejecuta INPUT de isql"},
        {"SET NAMES UTF8;", "línea 1: no se ejecuta SET NAMES de isql"},
        {"SET AUTODDL OFF;", "línea 1: no se ejecuta SET AUTODDL de isql"},
        {"CREATE DATABASE 'x.fdb';", "línea 1: no se ejecuta CREATE DATABASE de isql"},
        {"DELETE FROM T;\nROLLBACK;", "línea 2: no se ejecuta ROLLBACK de isql"},
        {"SET TERM ;", "línea 1: SET TERM lleva un terminador"},
        {"SELECT 1 FROM R;\n\nSELECT 2\nFROM R", "línea 3: la última sentencia no termina con ;"},
        {"SET TERM ^ ;\nEXECUTE BLOCK AS BEGIN END;", "línea 2: la última sentencia no termina con ^"},
        {"SELECT 'a FROM R;", "línea 1: texto entre comillas sin cerrar"},
        {"SELECT 1 FROM R;\n/* a", "línea 2: comentario sin cerrar"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.script);
        // The message is what matters here, so the exception is caught by hand. ADD_FAILURE does
        // not stop the test, and the remaining cases still run after a script that was wrongly
        // accepted.
        try {
            LeeScriptIsql(c.script);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}
