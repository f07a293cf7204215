#pragma once
// What one receiver of CFDIs asks of the documents issued to it: addenda and
// complement keys, captured addenda fields, extra namespace declarations and schema
// locations for the root element, the schema version, and an optional special sender.
#include <string>
#include <vector>

#include "cfdi/documents/CfdSenderBrl.h"
#include "cfdi/documents/ColeccionesCamposBrl.h"

namespace brl {

class TbrlReceptorCfd {
public:
    TbrlReceptorCfd() = default;
    virtual ~TbrlReceptorCfd() = default;
    TbrlReceptorCfd(const TbrlReceptorCfd&) = delete;
    TbrlReceptorCfd& operator=(const TbrlReceptorCfd&) = delete;

    const std::string& ClaveReceptor() const { return FClaveReceptor; }
    void SetClaveReceptor(const std::string& Value) { FClaveReceptor = Value; }
    TbrlColeccionesCampos& CamposAddenda() { return FCamposAddenda; }
    // "NINGUNA" or empty: none.
    const std::string& ClaveAddenda() const { return FClaveAddenda; }
    void SetClaveAddenda(const std::string& Value) { FClaveAddenda = Value; }
    const std::string& ClaveComplemento() const { return FClaveComplemento; }
    void SetClaveComplemento(const std::string& Value) { FClaveComplemento = Value; }
    // xmlns:prefix="uri", one a line; and uri, one blank, schema address.
    std::vector<std::string>& NameSpaces() { return FNameSpaces; }
    std::vector<std::string>& SchemaLocations() { return FSchemaLocations; }
    // Not owned.
    TbrlCfdSender* CfdSender() const { return FCfdSender; }
    void SetCfdSender(TbrlCfdSender* Value) { FCfdSender = Value; }
    const std::string& TextoDirEnvio() const { return FTextoDirEnvio; }
    void SetTextoDirEnvio(const std::string& Value) { FTextoDirEnvio = Value; }
    const std::string& TextoConfirmacion() const { return FTextoConfirmacion; }
    void SetTextoConfirmacion(const std::string& Value) { FTextoConfirmacion = Value; }
    const std::string& VersionEsquema() const { return FVersionEsquema; }
    virtual void SetVersionEsquema(const std::string& Value) { FVersionEsquema = Value; }
    bool EnvioEspecial() const { return FCfdSender != nullptr; }

    // Appends one declaration and its schema location; duplicates are kept.
    void AddNameSpace(const std::string& Prefijo, const std::string& Uri, const std::string& Url);
    void ClearNamespace();
    // Through the sender; without one raises "Error: No se ha asignado aún un CfdSender."
    // and leaves both texts as they were. The addenda-field texts are not used.
    virtual bool Envia(const std::string& XmlComprobante, const std::string& CamposAddendaCliente,
                       const std::string& CamposAddendaDoc, std::string& DescError, std::string& TextoExcepcion);

private:
    std::string FClaveReceptor;
    TbrlColeccionesCampos FCamposAddenda;
    std::string FClaveAddenda;
    std::string FClaveComplemento;
    std::vector<std::string> FNameSpaces;
    std::vector<std::string> FSchemaLocations;
    TbrlCfdSender* FCfdSender = nullptr;
    std::string FTextoDirEnvio;
    std::string FTextoConfirmacion;
    std::string FVersionEsquema;
};

}  // namespace brl
