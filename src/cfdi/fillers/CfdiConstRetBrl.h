#pragma once
// The document of one withholding certificate (versions 1.0 and 2.0): loads a stored
// certificate from its XML text, fills a new one from the company database in two
// passes and seals it, writes it as XML text with its own line writer, and turns XML
// text into readable text.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cfdi/documents/ConstRetSatBrl.h"
#include "cfdi/documents/ConstRetSatMapperBrl.h"
#include "common/XmlDataBrl.h"

namespace brl {

class TbrlCertificado;
class TbrlDATransaction;
class TbrlCfdiConstRetFiller;
class TbrlLoaderInfoContribuyenteLcoDB;

class TbrlCfdiConstRet {
public:
    TbrlCfdiConstRet();
    virtual ~TbrlCfdiConstRet();
    TbrlCfdiConstRet(const TbrlCfdiConstRet&) = delete;
    TbrlCfdiConstRet& operator=(const TbrlCfdiConstRet&) = delete;

    // The certificate at hand (owned); nullptr after construction.
    TbrlConstRetSat* ConstRetSat() const { return FConstRetSat.get(); }
    void SetConstRetSat(std::unique_ptr<TbrlConstRetSat> Value) { FConstRetSat = std::move(Value); }
    TbrlCertificado* Certificado() const { return FCertificado; }
    void SetCertificado(TbrlCertificado* Value) { FCertificado = Value; }
    int EspaciosIndent() const { return FEspaciosIndent; }
    void SetEspaciosIndent(int Value) { FEspaciosIndent = Value; }
    const std::string& VersionEsquema() const { return FVersionEsquema; }
    // Another version brings the mapper of that version (the factory's error for one
    // it does not know); the same version changes nothing.
    void SetVersionEsquema(const std::string& Value);
    int DoctoOrigId() const { return FDoctoOrigId; }
    void SetDoctoOrigId(int Value);

    // The text's certificate becomes the model, with its original string. The text is
    // read into a new model that replaces the current one only when reading succeeds:
    // a text that cannot be read leaves version, mapper and model as they were.
    virtual void LoadFromString(const std::string& XmlString);
    // The root's "Version" attribute; empty when there is none.
    std::string GetVersionEsquemaFromXml(const std::string& XmlString);
    // A new filler bound to the transaction (Sistema is not used).
    void SetFillerSis(const std::string& Sistema, TbrlDATransaction* Transaction);
    // EsPreFill: a new model filled by the filler's first pass. Otherwise the final
    // pass on the model at hand, then its original string and its seal (SHA-1 for
    // 1.0, SHA-256 for 2.0).
    virtual void FillFromDoc(int DoctoId, bool EsPreFill);
    // The certificate at hand as XML text: declaration, one line per element indented
    // by EspaciosIndent blanks per level, the root's start tag split by lone carriage
    // returns, attributes with an empty value and elements with nothing left out,
    // lines ended by CR LF, apostrophes as "&apos;".
    virtual std::string GetXMLAsString();
    // The five entity references turned back into characters in one pass ("&amp;lt;"
    // gives "&lt;").
    static std::string XmlTextParaMostrar(const std::string& XMLString);

protected:
    virtual void EscribeNodo(const xml::NodePtr& Nodo, int Nivel);
    virtual void GeneraLineasXml();
    // Each valued attribute in document order (a blank, its name, "=", the value quoted
    // and escaped), after the namespace declarations the element needs that are not in
    // scope yet.
    virtual std::string GetTextoAtributos(const xml::NodePtr& Nodo);

private:
    void LlenaEmisor();

    std::vector<std::string> FXML;
    std::unique_ptr<TbrlCfdiConstRetFiller> FCfdiConstRetFiller;
    std::unique_ptr<TbrlConstRetSatMapper> FConsRetSatMapper;
    TbrlXmlData FXmlData;
    std::vector<std::string> FNamespacesComplementos;
    std::vector<std::string> FSchemaLocationsComplementos;
    std::unique_ptr<TbrlConstRetSat> FConstRetSat;
    TbrlCertificado* FCertificado = nullptr;
    int FEspaciosIndent = 2;
    std::string FVersionEsquema;
    int FDoctoOrigId = 0;
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlLoaderInfoContribuyenteLcoDB> FLoaderInfoContribuyenteLcoDB;
    // Namespace prefixes declared around the element being written (prefix, URI).
    std::vector<std::pair<std::string, std::string>> FAmbito;
};

}  // namespace brl
