#pragma once
// The version-neutral CFDI document: a tree of plain objects whose leaves are the
// attribute texts exactly as the XML holds them (an empty text is an absent
// attribute), the complement holders that keep each complement as a complement mapper
// with its XML node, and the stamp read from a stamped document.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cfdi/documents/ComplSatMapperBrl.h"
#include "cfdi/documents/ListaPropiaBrl.h"
#include "common/XmlDataBrl.h"
#include "platform/xml/XmlDom.h"

namespace brl {

class TbrlInformacionGlobal {
    BRL_TEXTO(Periodicidad)
    BRL_TEXTO(Meses)
    BRL_TEXTO(Ano)
};

class TbrlDomicilioCompSat {
    BRL_TEXTO(Calle)
    BRL_TEXTO(NoExterior)
    BRL_TEXTO(NoInterior)
    BRL_TEXTO(Colonia)
    BRL_TEXTO(Localidad)
    BRL_TEXTO(Referencia)
    BRL_TEXTO(Municipio)
    BRL_TEXTO(Estado)
    BRL_TEXTO(Pais)
    BRL_TEXTO(CodigoPostal)
public:
    void Clear();
};

class TbrlEmisorCompSat {
    BRL_TEXTO(Rfc)
    BRL_TEXTO(Nombre)
public:
    TbrlDomicilioCompSat& DomicilioFiscal() { return FDomicilioFiscal; }
    const TbrlDomicilioCompSat& DomicilioFiscal() const { return FDomicilioFiscal; }
    TbrlDomicilioCompSat& ExpedidoEn() { return FExpedidoEn; }
    const TbrlDomicilioCompSat& ExpedidoEn() const { return FExpedidoEn; }
    // One entry per fiscal regime, in order.
    std::vector<std::string>& RegimenFiscal() { return FRegimenFiscal; }
    const std::vector<std::string>& RegimenFiscal() const { return FRegimenFiscal; }

private:
    TbrlDomicilioCompSat FDomicilioFiscal;
    TbrlDomicilioCompSat FExpedidoEn;
    std::vector<std::string> FRegimenFiscal;
    BRL_TEXTO(FacAtrAdquirente)
};

class TbrlReceptorCompSat {
    BRL_TEXTO(Rfc)
    BRL_TEXTO(Nombre)
    BRL_TEXTO(ResidenciaFiscal)
    BRL_TEXTO(DomicilioFiscal)  // the receiver's fiscal postal code (4.0)
    BRL_TEXTO(NumRegIdTrib)
    BRL_TEXTO(UsoCFDI)
    BRL_TEXTO(RegimenFiscal)
public:
    TbrlDomicilioCompSat& Domicilio() { return FDomicilio; }
    const TbrlDomicilioCompSat& Domicilio() const { return FDomicilio; }

private:
    TbrlDomicilioCompSat FDomicilio;
};

class TbrlImpuestoCompSat {
    BRL_TEXTO(Base)
    BRL_TEXTO(Impuesto)
    BRL_TEXTO(TipoFactor)
    BRL_TEXTO(Tasa)  // rate or quota
    BRL_TEXTO(Importe)
};

BRL_LISTA_PROPIA(TbrlListaImpuestosCompSat, TbrlImpuestoCompSat, Impuesto, "TbrlListaImpuestosCompSat");

class TbrlImpuestosCompSat {
    BRL_TEXTO(TotalImpuestosRetenidos)
    BRL_TEXTO(TotalImpuestosTrasladados)
public:
    TbrlListaImpuestosCompSat& Retenciones() { return FRetenciones; }
    const TbrlListaImpuestosCompSat& Retenciones() const { return FRetenciones; }
    TbrlListaImpuestosCompSat& Traslados() { return FTraslados; }
    const TbrlListaImpuestosCompSat& Traslados() const { return FTraslados; }

private:
    TbrlListaImpuestosCompSat FRetenciones;
    TbrlListaImpuestosCompSat FTraslados;
};

class TbrlACuentaTercerosCompSat {
    BRL_TEXTO(RfcACuentaTerceros)
    BRL_TEXTO(NombreACuentaTerceros)
    BRL_TEXTO(RegimenFiscalACuentaTerceros)
    BRL_TEXTO(DomicilioFiscalACuentaTerceros)
};

class TbrlPedimentoCompSat {
    BRL_TEXTO(Numero)
    BRL_TEXTO(Fecha)
    BRL_TEXTO(Aduana)
};

BRL_LISTA_PROPIA(TbrlPedimentosCompSat, TbrlPedimentoCompSat, Pedimento, "TbrlPedimentosCompSat");

class TbrlCuentaPredialCompSat {
    BRL_TEXTO(Numero)
};

BRL_LISTA_PROPIA(TbrlListaCuentasPredialCompSat, TbrlCuentaPredialCompSat, CuentaPredialCompSat,
                 "TbrlListaCuentasPredialCompSat");

class TbrlParteCompSat {
    BRL_TEXTO(ClaveProdServ)
    BRL_TEXTO(NoIdentificacion)
    BRL_TEXTO(Cantidad)
    BRL_TEXTO(Unidad)
    BRL_TEXTO(Descripcion)
    BRL_TEXTO(ValorUnitario)
    BRL_TEXTO(Importe)
public:
    TbrlPedimentosCompSat& InformacionAduanera() { return FInformacionAduanera; }
    const TbrlPedimentosCompSat& InformacionAduanera() const { return FInformacionAduanera; }

private:
    TbrlPedimentosCompSat FInformacionAduanera;
};

BRL_LISTA_PROPIA(TbrlPartesCompSat, TbrlParteCompSat, Parte, "TbrlPartesCompSat");

class TbrlTimbreFiscalDigitalCompSat {
    BRL_TEXTO(Version)
    BRL_TEXTO(Uuid)
    BRL_TEXTO(FechaTimbrado)
    BRL_TEXTO(RfcProvCertif)
    BRL_TEXTO(Leyenda)
    BRL_TEXTO(SelloCfd)
    BRL_TEXTO(NoCertificadoSat)
    BRL_TEXTO(SelloSat)
public:
    // The stamp's original string as the stamp stylesheet of its version gives it:
    // 1.0: version, UUID, FechaTimbrado, selloCFD, noCertificadoSAT; any other
    // version: Version, UUID, FechaTimbrado, RfcProvCertif, Leyenda when there is one,
    // SelloCFD, NoCertificadoSAT; each value with its blanks normalised.
    std::string GetCadenaOriginal() const;
};

// The complements of a document or of one concept.
class TbrlComplementoCompSat {
public:
    using Entrada = std::pair<std::string, std::unique_ptr<TbrlComplSatMapper>>;

    TbrlComplementoCompSat() = default;
    TbrlComplementoCompSat(const TbrlComplementoCompSat&) = delete;
    TbrlComplementoCompSat& operator=(const TbrlComplementoCompSat&) = delete;

    // Files one complement element read from XML: an unsupported name, or a pair of
    // name and version without a mapper (listed as name + "V" + version), goes to
    // NoSoportados; otherwise a mapper gets a copy of the element.
    void AddNodo(const xml::NodePtr& Nodo);
    // Takes the mapper over. A name that is not supported raises "Error en
    // TbrlComplementoCompSat: Complemento inexistente." and leaves it with the caller.
    template <class T>
    T& AddMapper(std::unique_ptr<T>&& aMapper) {
        VerificaMapper(aMapper.get());
        T& m = *aMapper;
        FNodos.emplace_back(m.NombreComplemento(), std::move(aMapper));
        return m;
    }

    const xml::NodePtr& NodoTimbreFiscalDigital() const { return FNodoTimbreFiscalDigital; }
    // Keeps the stamp node and reads its attributes (an empty node keeps the texts).
    void SetNodoTimbreFiscalDigital(const xml::NodePtr& Value);
    // One attribute of the kept stamp node; an empty value is looked up again with the
    // first letter in upper case.
    std::string GetAttrTimbre(const std::string& AttrName);

    // Adds each distinct namespace declaration of the held mappers, with its schema
    // location, in order of addition.
    void GetNamespaces(std::vector<std::string>& aNameSpaces, std::vector<std::string>& aSchemaLocations,
                       bool LimpiarListas) const;

    TbrlTimbreFiscalDigitalCompSat& TimbreFiscalDigital() { return FTimbreFiscalDigital; }
    const TbrlTimbreFiscalDigitalCompSat& TimbreFiscalDigital() const { return FTimbreFiscalDigital; }
    const std::vector<std::string>& NoSoportados() const { return FNoSoportados; }
    std::vector<Entrada>& Nodos() { return FNodos; }
    const std::vector<Entrada>& Nodos() const { return FNodos; }
    std::vector<std::string>& Soportados() { return FSoportados; }
    const std::vector<std::string>& Soportados() const { return FSoportados; }

    bool EsSoportado(const std::string& Nombre) const;

private:
    void VerificaMapper(const TbrlComplSatMapper* aMapper) const;

    std::vector<Entrada> FNodos;
    xml::NodePtr FNodoTimbreFiscalDigital;
    TbrlTimbreFiscalDigitalCompSat FTimbreFiscalDigital;
    std::unique_ptr<TbrlXmlData> FXmlData;
    std::vector<std::string> FNoSoportados;
    std::vector<std::string> FSoportados;
};

class TbrlConceptoCompSat {
    BRL_TEXTO(ClaveProdServ)
    BRL_TEXTO(NoIdentificacion)
    BRL_TEXTO(Cantidad)
    BRL_TEXTO(ClaveUnidad)
    BRL_TEXTO(Unidad)
    BRL_TEXTO(Descripcion)
    BRL_TEXTO(ValorUnitario)
    BRL_TEXTO(Importe)
    BRL_TEXTO(Descuento)
    BRL_TEXTO(ObjetoImp)
public:
    // The concept's complement holder accepts the 5 concept-level names.
    TbrlConceptoCompSat();

    TbrlImpuestosCompSat& Impuestos() { return FImpuestos; }
    const TbrlImpuestosCompSat& Impuestos() const { return FImpuestos; }
    TbrlACuentaTercerosCompSat& ACuentaTerceros() { return FACuentaTerceros; }
    const TbrlACuentaTercerosCompSat& ACuentaTerceros() const { return FACuentaTerceros; }
    TbrlPedimentosCompSat& InformacionAduanera() { return FInformacionAduanera; }
    const TbrlPedimentosCompSat& InformacionAduanera() const { return FInformacionAduanera; }
    TbrlListaCuentasPredialCompSat& CuentasPredial() { return FCuentasPredial; }
    const TbrlListaCuentasPredialCompSat& CuentasPredial() const { return FCuentasPredial; }
    TbrlComplementoCompSat& ComplementoConcepto() { return FComplementoConcepto; }
    const TbrlComplementoCompSat& ComplementoConcepto() const { return FComplementoConcepto; }
    TbrlPartesCompSat& Parte() { return FParte; }
    const TbrlPartesCompSat& Parte() const { return FParte; }

private:
    TbrlImpuestosCompSat FImpuestos;
    TbrlACuentaTercerosCompSat FACuentaTerceros;
    TbrlPedimentosCompSat FInformacionAduanera;
    TbrlListaCuentasPredialCompSat FCuentasPredial;
    TbrlComplementoCompSat FComplementoConcepto;
    TbrlPartesCompSat FParte;
};

BRL_LISTA_PROPIA(TbrlConceptosCompSat, TbrlConceptoCompSat, Concepto, "TbrlConceptosCompSat");

class TbrlCfdiRelacionadoCompSat {
    BRL_TEXTO(UUID)
};

class TbrlCfdiRelacionadosCompSat : public TbrlListaPropia<TbrlCfdiRelacionadoCompSat> {
public:
    TbrlCfdiRelacionadosCompSat() : TbrlListaPropia("TbrlCfdiRelacioandosCompSat") {}
    TbrlCfdiRelacionadoCompSat& GetCfdiRelacionado(int AIndex) { return Get(AIndex); }
    const TbrlCfdiRelacionadoCompSat& GetCfdiRelacionado(int AIndex) const { return Get(AIndex); }
    std::unique_ptr<TbrlCfdiRelacionadoCompSat> SetCfdiRelacionado(int AIndex,
                                                                  std::unique_ptr<TbrlCfdiRelacionadoCompSat> AValue) {
        return Set(AIndex, std::move(AValue));
    }
    BRL_TEXTO(TipoRelacion)
};

BRL_LISTA_PROPIA(TbrlNodoCfdiRelacionadosCompSat, TbrlCfdiRelacionadosCompSat, NodoCfdiRelacionados,
                 "TbrlNodoCfdiRelacionadosCompSat");

class TbrlCompSat {
    BRL_TEXTO(Version)
    BRL_TEXTO(Serie)
    BRL_TEXTO(Folio)
    BRL_TEXTO(Fecha)
    BRL_TEXTO(Sello)
    BRL_TEXTO(NoAprobacion)
    BRL_TEXTO(AnoAprobacion)
    BRL_TEXTO(FormaDePago)
    BRL_TEXTO(NoCertificado)
    BRL_TEXTO(Certificado)
    BRL_TEXTO(CondicionesDePago)
    BRL_TEXTO(SubTotal)
    BRL_TEXTO(Descuento)
    BRL_TEXTO(MotivoDescuento)
    BRL_TEXTO(TipoCambio)
    BRL_TEXTO(Moneda)
    BRL_TEXTO(Total)
    BRL_TEXTO(MetodoDePago)
    BRL_TEXTO(Exportacion)
    BRL_TEXTO(LugarExpedicion)
    BRL_TEXTO(Confirmacion)
    BRL_TEXTO(NumCtaPago)
    BRL_TEXTO(FolioFiscalOrig)
    BRL_TEXTO(SerieFolioFiscalOrig)
    BRL_TEXTO(FechaFolioFiscalOrig)
    BRL_TEXTO(MontoFolioFiscalOrig)
    BRL_TEXTO(TipoDeComprobante)
public:
    // The document-level complement holder accepts the 20 document-level names.
    TbrlCompSat();
    ~TbrlCompSat();
    TbrlCompSat(const TbrlCompSat&) = delete;
    TbrlCompSat& operator=(const TbrlCompSat&) = delete;

    TbrlInformacionGlobal& InformacionGlobal() { return *FInformacionGlobal; }
    const TbrlInformacionGlobal& InformacionGlobal() const { return *FInformacionGlobal; }
    TbrlNodoCfdiRelacionadosCompSat& CfdiRelacionados() { return *FCfdiRelacionados; }
    const TbrlNodoCfdiRelacionadosCompSat& CfdiRelacionados() const { return *FCfdiRelacionados; }
    TbrlEmisorCompSat& Emisor() { return *FEmisor; }
    const TbrlEmisorCompSat& Emisor() const { return *FEmisor; }
    TbrlReceptorCompSat& Receptor() { return *FReceptor; }
    const TbrlReceptorCompSat& Receptor() const { return *FReceptor; }
    TbrlConceptosCompSat& Conceptos() { return *FConceptos; }
    const TbrlConceptosCompSat& Conceptos() const { return *FConceptos; }
    TbrlImpuestosCompSat& Impuestos() { return *FImpuestos; }
    const TbrlImpuestosCompSat& Impuestos() const { return *FImpuestos; }
    TbrlComplementoCompSat& Complemento() { return *FComplemento; }
    const TbrlComplementoCompSat& Complemento() const { return *FComplemento; }
    // The first child node of the Addenda element as read; empty when none.
    const xml::NodePtr& NodoAddenda() const { return FNodoAddenda; }
    void SetNodoAddenda(xml::NodePtr Value) { FNodoAddenda = std::move(Value); }
    // Written by the document mapper; empty while a complement is not supported.
    const std::string& CadenaOriginal() const { return FCadenaOriginal; }
    void SetCadenaOriginal(std::string Value) { FCadenaOriginal = std::move(Value); }

    // The QR-code text: for 3.3 and 4.0 the verification page address with the
    // stamp's UUID, both RFCs, the total and the seal's last 8 characters; for other
    // versions the total laid out as 10 integer digits and 6 decimals.
    std::string GetCadenaQRCode() const;
    // Namespace declarations and schema locations of the document's complements and
    // then of every concept's complements (each declaration once).
    void GetNamespaces(std::vector<std::string>& aNameSpaces, std::vector<std::string>& aSchemaLocations) const;
    // True with the first complement the document or one of its concepts cannot handle.
    bool GetComplementoNoSoportado(std::string& NombreComplemento) const;

private:
    std::unique_ptr<TbrlInformacionGlobal> FInformacionGlobal;
    std::unique_ptr<TbrlNodoCfdiRelacionadosCompSat> FCfdiRelacionados;
    std::unique_ptr<TbrlEmisorCompSat> FEmisor;
    std::unique_ptr<TbrlReceptorCompSat> FReceptor;
    std::unique_ptr<TbrlConceptosCompSat> FConceptos;
    std::unique_ptr<TbrlImpuestosCompSat> FImpuestos;
    std::unique_ptr<TbrlComplementoCompSat> FComplemento;
    xml::NodePtr FNodoAddenda;
    std::string FCadenaOriginal;
};

}  // namespace brl
