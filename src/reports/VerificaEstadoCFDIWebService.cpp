/*
 * Holds the answer of the CFDI status service, converts it to and from XML, and supplies the
 * constant descriptions a SOAP client needs for the call. The setters record that a text was set;
 * Lee fills the object through them, and Serializa writes only what they marked.
 */
#include "reports/VerificaEstadoCFDIWebService.h"

namespace brl::reports {

namespace {

// The first namespace belongs to the service and its SOAP action, the second to the elements of
// the answer. They are compared as plain text, so they must match the service's own character by
// character.
const char* kNamespaceServicio = "http://tempuri.org/";
const char* kNamespaceContrato = "http://schemas.datacontract.org/2004/07/Sat.Cfdi.Negocio.ConsultaCfdi.Servicio";

}  // namespace

// Like the other setters, this marks the text as set even when Valor is empty, so an empty element
// is still written. Nothing in the class takes the mark back.
void Acuse::SetCodigoEstatus(const std::string& Valor) {
    FCodigoEstatus = Valor;
    FCodigoEstatus_Specified = true;
}
void Acuse::SetEstado(const std::string& Valor) {
    FEstado = Valor;
    FEstado_Specified = true;
}
void Acuse::SetEsCancelable(const std::string& Valor) {
    FEsCancelable = Valor;
    FEsCancelable_Specified = true;
}
void Acuse::SetEstatusCancelacion(const std::string& Valor) {
    FEstatusCancelacion = Valor;
    FEstatusCancelacion_Specified = true;
}

xml::NodePtr Acuse::Serializa(xml::TXMLDocument& Doc, const xml::NodePtr& Padre, const std::string& NombreXml) const {
    xml::NodePtr e = Padre ? Padre->AddChild(NombreXml, kNamespaceContrato) : Doc.AddChild(NombreXml, kNamespaceContrato);
    // The table keeps references to the members, so it is valid only during this call. Its
    // alphabetical order is the default member order of data contracts and should be kept.
    const struct {
        const char* nombre;
        const std::string& valor;
        bool especificado;
    } campos[] = {{"CodigoEstatus", FCodigoEstatus, FCodigoEstatus_Specified},
                  {"EsCancelable", FEsCancelable, FEsCancelable_Specified},
                  {"Estado", FEstado, FEstado_Specified},
                  {"EstatusCancelacion", FEstatusCancelacion, FEstatusCancelacion_Specified}};
    for (const auto& c : campos)
        if (c.especificado) e->AddChild(c.nombre, kNamespaceContrato)->SetText(c.valor);
    return e;
}

// Texts missing from the element keep their earlier values, so use a fresh object for each answer.
// If a child is repeated, the last one wins.
void Acuse::Lee(const xml::NodePtr& Elemento) {
    if (!Elemento) return;
    xml::TXMLNodeList hijos = Elemento->ChildNodes();
    for (int i = 0; i < hijos.Count(); ++i) {
        xml::NodePtr h = hijos[i];
        if (h->NodeType() != xml::TNodeType::Element) continue;
        std::string n = h->LocalName(), v = h->Text();
        if (n == "CodigoEstatus") SetCodigoEstatus(v);
        else if (n == "Estado") SetEstado(v);
        else if (n == "EsCancelable") SetEsCancelable(v);
        else if (n == "EstatusCancelacion") SetEstatusCancelacion(v);
    }
}

const ServicioSoap& ServicioConsultaCFDI() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const ServicioSoap s{"IConsultaCFDIService",
                                IConsultaCFDIService::Guid,
                                kNamespaceServicio,
                                "utf-8",
                                std::string(kNamespaceServicio) + "IConsultaCFDIService/Consulta",
                                "https://consultaqr.facturaelectronica.sat.gob.mx/ConsultaCFDIService.svc",
                                true};
    return s;
}

const std::vector<ClaseRemota>& ClasesRemotasConsultaCFDI() {
    static const std::vector<ClaseRemota> c = {{"Acuse", kNamespaceContrato, "Acuse", "Acuse"},
                                               {"Acuse2", kNamespaceContrato, "Acuse2", "Acuse"}};
    return c;
}

}  // namespace brl::reports
