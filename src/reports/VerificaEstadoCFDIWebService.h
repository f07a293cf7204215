#pragma once
// The tax authority's CFDI-status web service (SOAP): its interface, its answer and
// what a SOAP client needs to call it. No component calls it; the declarations stand
// ready for a caller that asks for the status of a stamped CFDI.
#include <memory>
#include <string>
#include <vector>

#include "platform/xml/XmlDom.h"

namespace brl::reports {

// The answer: four texts, each written only once it was set.
class Acuse {
public:
    virtual ~Acuse() = default;

    const std::string& CodigoEstatus() const { return FCodigoEstatus; }
    void SetCodigoEstatus(const std::string& Valor);
    bool CodigoEstatus_Specified() const { return FCodigoEstatus_Specified; }
    const std::string& Estado() const { return FEstado; }
    void SetEstado(const std::string& Valor);
    bool Estado_Specified() const { return FEstado_Specified; }
    const std::string& EsCancelable() const { return FEsCancelable; }
    void SetEsCancelable(const std::string& Valor);
    bool EsCancelable_Specified() const { return FEsCancelable_Specified; }
    const std::string& EstatusCancelacion() const { return FEstatusCancelacion; }
    void SetEstatusCancelacion(const std::string& Valor);
    bool EstatusCancelacion_Specified() const { return FEstatusCancelacion_Specified; }

    // The element NombreXml in the data-contract namespace with one child per set text,
    // under Padre (the document's root when Padre is null).
    xml::NodePtr Serializa(xml::TXMLDocument& Doc, const xml::NodePtr& Padre,
                           const std::string& NombreXml = "Acuse") const;
    // Reads the texts of an answer element (children in any namespace, by local name).
    void Lee(const xml::NodePtr& Elemento);

private:
    std::string FCodigoEstatus, FEstado, FEsCancelable, FEstatusCancelacion;
    bool FCodigoEstatus_Specified = false, FEstado_Specified = false, FEsCancelable_Specified = false,
         FEstatusCancelacion_Specified = false;
};

// The answer element whose XML type is named "Acuse".
class Acuse2 : public Acuse {};

// The service: one operation taking the CFDI's printed expression (its QR text).
class IConsultaCFDIService {
public:
    static constexpr const char* Guid = "{4DF23DD6-082D-EA7B-1ED2-F90B5634558F}";
    virtual ~IConsultaCFDIService() = default;
    virtual std::unique_ptr<Acuse> Consulta(const std::string& expresionImpresa) = 0;
};

// What a SOAP client declares of the service and of its answer classes.
struct ServicioSoap {
    std::string Interfaz, Guid, Namespace, Codificacion, AccionSoap, Direccion;
    bool EstiloDocumento = true;  // document/literal, not RPC
};
struct ClaseRemota {
    std::string Clase, Namespace, NombreXml, NombreExterno;
};

const ServicioSoap& ServicioConsultaCFDI();
// Acuse, then Acuse2 (XML name "Acuse2", external name "Acuse").
const std::vector<ClaseRemota>& ClasesRemotasConsultaCFDI();

}  // namespace brl::reports
