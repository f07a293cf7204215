// A CFDI or a withholding certificate read by the document mappers of its version, to
// its original string and its stamp's.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "cfdi/documents/CompSatMapperFactoryBrl.h"
#include "cfdi/documents/ConstRetSatMapperFactoryBrl.h"
#include "platform/xml/XmlDom.h"

namespace {

// Attribute names are case-sensitive in XML, so both spellings are tried. An empty "Version"
// counts as absent, and with neither the result is empty.
std::string VersionDe(const brl::xml::NodePtr& raiz) {
    std::string v = raiz->GetAttribute("Version").value_or(std::string());
    return v.empty() ? raiz->GetAttribute("version").value_or(std::string()) : v;
}

// Parses the text once to choose the mapper by root name and version; the mapper then gets the
// same text, not this tree.
void Lee(const std::string& texto) {
    brl::xml::NodePtr raiz = brl::xml::LoadXMLData(texto)->DocumentElement();
    if (!raiz) return;
    const std::string version = VersionDe(raiz);
    if (raiz->LocalName() == "Retenciones") {
        // Asking for the class first ends the run on an unknown version before CreateInstance is
        // called.
        if (!brl::TbrlConstRetSatMapperFactory::GetClass(version)) return;
        auto c = brl::TbrlConstRetSatMapperFactory::CreateInstance(version)->XmlToConstRetSat(texto);
        (void)c->CadenaOriginal();
        // The stamp's string is asked for only when its node is there.
        if (c->Complemento().NodoTimbreFiscalDigital()) (void)c->Complemento().TimbreFiscalDigital().GetCadenaOriginal();
    } else if (raiz->LocalName() == "Comprobante") {
        if (!brl::TbrlCompSatMapperFactory::GetClass(version)) return;
        auto c = brl::TbrlCompSatMapperFactory::CreateInstance(version)->XmlToCompSat(texto);
        (void)c->CadenaOriginal();
        if (c->Complemento().NodoTimbreFiscalDigital()) (void)c->Complemento().TimbreFiscalDigital().GetCadenaOriginal();
    }
}

}  // namespace

// Built with the size, the string keeps any NUL bytes of the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        Lee(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        // Refused input: what must never happen is a crash.
    }
    return 0;
}
