/*
 * Supplies the default send, which ignores the XML and reports failure.
 */
#include "cfdi/documents/CfdSenderBrl.h"

namespace brl {

bool TbrlCfdSender::Envia(const std::string&, std::string& DescError, std::string&) {
    DescError = "No hay un canal de envío implementado para este receptor.";
    return false;
}

}  // namespace brl
