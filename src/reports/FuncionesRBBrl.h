#pragma once
// The system's own report functions: every function the layouts' code may call,
// with its family, the engine's category and its declaration text, in registration
// order, and their registration in the report engine.
#include <string>
#include <vector>

#include "platform/report/Functions.h"

namespace brl::reports {

struct FuncionRB {
    const char* Familia;    // family class
    const char* Categoria;  // the group the engine lists it under
    const char* Nombre;     // registered name
    const char* Clase;      // function class
    const char* Firma;      // declaration text, never changed
    bool HasParams;
    bool ErrorAlReporte = false;  // its error stops the layout's code
};

// Every function, families in registration order (CFDI, queries, manual query,
// strings, traversal, money breakdown, outside catalogues).
const std::vector<FuncionRB>& FuncionesRB();

// Registers every function in the registry. A function whose work is not available
// in this build raises "La función ... no está disponible." when called (the engine
// gives its empty value and records the warning). Answers the registered names
// whose declaration the engine cannot take (parameter types it does not know).
std::vector<std::string> RegistraFuncionesRB(report::FunctionRegistry& Registry);

// Whether a registered name has its work built (false for the ones that answer
// "no está disponible").
bool FuncionRBDisponible(const std::string& Nombre);

}  // namespace brl::reports
