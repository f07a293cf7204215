/*
 * Builds the namespace and schema location texts a receiver adds to the root element, and passes
 * sending on to its sender.
 */
#include "cfdi/documents/ReceptorCfdBrl.h"

#include <stdexcept>

namespace brl {

void TbrlReceptorCfd::AddNameSpace(const std::string& Prefijo, const std::string& Uri, const std::string& Url) {
    // Prefix "a", Uri "u" and Url "x" give xmlns:a="u" and "u x", at the same index of both lists.
    FNameSpaces.push_back("xmlns:" + Prefijo + "=\"" + Uri + "\"");
    FSchemaLocations.push_back(Uri + " " + Url);
}

void TbrlReceptorCfd::ClearNamespace() {
    FNameSpaces.clear();
    FSchemaLocations.clear();
}

bool TbrlReceptorCfd::Envia(const std::string& XmlComprobante, const std::string&, const std::string&,
                            std::string& DescError, std::string& TextoExcepcion) {
    if (!FCfdSender) throw std::runtime_error("Error: No se ha asignado aún un CfdSender.");
    return FCfdSender->Envia(XmlComprobante, DescError, TextoExcepcion);
}

}  // namespace brl
