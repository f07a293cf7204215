/*
 * Builds the domain error; the message goes both to the std::runtime_error base and to FMessage,
 * which is what what() returns.
 */
#include "common/ExceptionBrl.h"

namespace brl {

TbrlException::TbrlException(const std::string& AMessage, std::int32_t ACodigoError, const std::string& AClase,
                             const std::string& AOperacion, const std::string& AReferencia)
    : std::runtime_error(AMessage),
      FMessage(AMessage),
      FCodigoError(ACodigoError),
      FClase(AClase),
      FOperacion(AOperacion),
      FReferencia(AReferencia) {}

// Delegates with class and operation empty, for callers that give only a reference.
TbrlException::TbrlException(const std::string& AMessage, std::int32_t ACodigoError, const std::string& AReferencia)
    : TbrlException(AMessage, ACodigoError, std::string(), std::string(), AReferencia) {}

}  // namespace brl
