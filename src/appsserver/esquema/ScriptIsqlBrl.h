#pragma once
// An isql script (isql-fb's syntax) read as the statements it sends to the engine, for
// the server's own scripts of db/: SET TERM changes the terminator, comments and quoted
// texts are kept whole, COMMIT is left out (each statement is committed by itself, as
// isql's AUTODDL commits a schema change), and an isql command that would do something
// else here (CONNECT, INPUT, another SET, ROLLBACK, ...) fails the reading.
#include <string>
#include <string_view>
#include <vector>

namespace brl {

struct TSentenciaScript {
    std::string Texto;
    int Linea = 0;  // where it begins, from 1
};

// Raises std::runtime_error "línea N: <why>" for a script it does not take.
std::vector<TSentenciaScript> LeeScriptIsql(std::string_view ATexto);

}  // namespace brl
