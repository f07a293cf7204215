/*
 * Prints payroll warnings on standard error and returns at once.
 */
#include "payroll/AvisosNoBrl.h"

#include <cstdio>

namespace brl {

void TbrlAvisosNoLog::MensajeAdvertencia(const std::string& Texto) {
    std::fprintf(stderr, "Advertencia: %s\n", Texto.c_str());
}

}  // namespace brl
