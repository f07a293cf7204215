#pragma once
// The CFDI document component: holds one CFDI of one schema version as a TbrlCompSat,
// loads it from XML text, writes it as XML text in a fixed layout (namespace
// declarations of the document, its complements and the receiver settings on the
// root), and generates it from a stored business document in two passes through a
// document filler, with the original string and the seal in the second pass.
#include <memory>
#include <string>
#include <vector>

#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/CompSatMapperBrl.h"
#include "cfdi/documents/LoaderInfoContribuyenteLcoDBBrl.h"
#include "cfdi/fillers/CfdFillerIntfBrl.h"
#include "common/XmlDataBrl.h"
#include "platform/xml/XmlDom.h"

namespace brl {

class TbrlReceptorCfd;
class TbrlDATransaction;
class TbrlMemTable;

class TbrlCFD {
public:
    TbrlCFD();
    virtual ~TbrlCFD();
    TbrlCFD(const TbrlCFD&) = delete;
    TbrlCFD& operator=(const TbrlCFD&) = delete;

    const std::string& VersionEsquema() const { return FVersionEsquema; }
    // Switches the version mapper (the mapper factory's message for an unknown version).
    void SetVersionEsquema(const std::string& Value);
    TbrlReceptorCfd* ReceptorCfd() const { return FReceptorCfd; }
    void SetReceptorCfd(TbrlReceptorCfd* Value);
    TbrlCertificado* Certificado() const { return FCertificado; }
    void SetCertificado(TbrlCertificado* Value) { FCertificado = Value; }
    int EspaciosIndent() const { return FEspaciosIndent; }
    void SetEspaciosIndent(int Value) { FEspaciosIndent = Value; }
    int DoctoOrigId() const { return FDoctoOrigId; }
    void SetDoctoOrigId(int Value);
    TbrlMemTable* DatasetAnticipos() const { return FDtstAnticipos; }
    void SetDatasetAnticipos(TbrlMemTable* Value);
    // The document; nullptr before a load or a pre-fill.
    TbrlCompSat* CompSat() const { return FCompSat.get(); }

    // The root's version attribute ("version" or "Version"); empty when absent.
    std::string GetVersionEsquemaFromXml(const std::string& XMLString);
    virtual void LoadFromString(const std::string& XMLString);
    // Lines joined with CR LF, every "'" written as "&apos;".
    virtual std::string GetXMLAsString();
    // Entities decoded for display, in one pass ("&amp;lt;" gives "&lt;").
    static std::string XmlTextParaMostrar(const std::string& XMLString);

    // Chooses the filler of the system key and version (first form: "3.2"); an
    // unknown pair raises.
    void SetFillerSis(const std::string& Sistema, TbrlDATransaction* Transaction);
    void SetFillerSis(const std::string& Sistema, TbrlDATransaction* Transaction, const std::string& VersionCfdi);
    // Takes a filler made elsewhere and gives it the transaction (an empty one raises).
    void SetFiller(IbrlCfdFillerPtr Filler, TbrlDATransaction* Transaction);
    // Approval numbers both 0: pre-fill of a new document; otherwise the final pass,
    // the original string and the seal.
    virtual void FillFromDoc(int DoctoId, int NumAprobacion, int AnoAprobacion);

    const std::vector<std::string>& Lineas() const { return FXML; }

protected:
    virtual void EscribeNodo(const xml::NodePtr& Nodo, int Nivel);
    virtual void GeneraLineasXml();
    virtual std::string GetTextoAtributos(const xml::NodePtr& Nodo);

private:
    void Prellena();
    std::string Indent(int Nivel) const { return std::string(static_cast<size_t>(Nivel * FEspaciosIndent), ' '); }
    TbrlCompSatMapper& Mapper() const;

    std::vector<std::string> FXML;
    IbrlCfdFillerPtr FCfdFiller;
    std::unique_ptr<TbrlCompSatMapper> FCompSatMapper;
    TbrlXmlData FXmlData;
    std::vector<std::string> FNamespacesComplementos;
    std::vector<std::string> FSchemaLocationsComplementos;
    std::unique_ptr<TbrlCompSat> FCompSat;
    TbrlCertificado* FCertificado = nullptr;
    int FEspaciosIndent = 2;
    std::string FVersionEsquema;
    TbrlReceptorCfd* FReceptorCfd = nullptr;
    int FDoctoOrigId = 0;
    TbrlMemTable* FDtstAnticipos = nullptr;
    TbrlDATransaction* FTransaction = nullptr;
    TbrlLoaderInfoContribuyenteLcoDB FLoaderInfoContribuyenteLcoDB;
    // While writing: prefixes declared by the root and the open elements, and those the
    // last attribute text declared.
    std::vector<std::string> FPrefijosRaiz;
    std::vector<std::string> FPrefijosDeclarados;
    int FNivelActual = 0;
};

}  // namespace brl
