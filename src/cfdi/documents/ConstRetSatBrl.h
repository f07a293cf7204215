#pragma once
// The version-neutral withholding certificate (root element Retenciones, versions 1.0
// and 2.0): a tree of plain objects whose leaves are the attribute texts exactly as the
// XML holds them (an empty text is an absent attribute), a complement holder that keeps
// each complement as a complement mapper with its XML node, and the stamp.
#include <memory>
#include <string>
#include <vector>

#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/ListaPropiaBrl.h"
#include "platform/xml/XmlDom.h"

namespace brl {

class TbrlCfdiRetencRelacionadosConstRetSat {
    BRL_TEXTO(TipoRelacion)
    BRL_TEXTO(UUID)
};

class TbrlEmisorConstRetSat {
    BRL_TEXTO(RfcEmisor)
    BRL_TEXTO(NomDenRazSocE)
    BRL_TEXTO(CurpE)           // 1.0
    BRL_TEXTO(RegimenFiscalE)  // 2.0
};

class TbrlNacionalConstRetSat {
    BRL_TEXTO(RfcRecep)
    BRL_TEXTO(NomDenRazSocR)
    BRL_TEXTO(CurpR)
    BRL_TEXTO(DomicilioFiscalR)  // fiscal postal code (2.0)
};

class TbrlExtranjeroConstRetSat {
    BRL_TEXTO(NumRegIdTrib)
    BRL_TEXTO(NomDenRazSocR)
};

// Both parts always exist; Nacionalidad ("Nacional" or "Extranjero") tells which one
// the certificate means.
class TbrlReceptorConstRetSat {
    BRL_TEXTO(Nacionalidad)
    BRL_PARTE(TbrlNacionalConstRetSat, Nacional)
    BRL_PARTE(TbrlExtranjeroConstRetSat, Extranjero)
};

class TbrlPeriodoConstRetSat {
    BRL_TEXTO(MesIni)
    BRL_TEXTO(MesFin)
    BRL_TEXTO(Ejerc)
};

class TbrlImpRetConstRetSat {
    BRL_TEXTO(BaseRet)
    BRL_TEXTO(Impuesto)
    BRL_TEXTO(MontoRet)
    BRL_TEXTO(TipoPagoRet)
};

BRL_LISTA_PROPIA(TbrlImpRetenidosConstRetSat, TbrlImpRetConstRetSat, ImpRetenido, "TbrlImpRetenidosConstRetSa");

class TbrlTotalesConstRetSat {
    BRL_TEXTO(MontoTotOperacion)
    BRL_TEXTO(MontoTotGrav)
    BRL_TEXTO(MontoTotExent)
    BRL_TEXTO(MontoTotRet)
    BRL_PARTE(TbrlImpRetenidosConstRetSat, ImpRetenidos)
    BRL_TEXTO(UtilidadBimestral)   // 2.0
    BRL_TEXTO(ISRCorrespondiente)  // 2.0
};

// The complements and the stamp of a certificate. Behaves like the invoice's holder;
// a mapper of a complement it does not accept is refused with its own message.
class TbrlComplementoConstRetSat : public TbrlComplementoCompSat {
public:
    // Takes the mapper over. A name that is not supported raises "Error en
    // TbrlComplementoConstRetSat: Complemento inexistente." and leaves it with the caller.
    template <class T>
    T& AddMapper(std::unique_ptr<T>&& aMapper) {
        if (!aMapper || !EsSoportado(aMapper->NombreComplemento()))
            throw std::runtime_error("Error en TbrlComplementoConstRetSat: Complemento inexistente.");
        return TbrlComplementoCompSat::AddMapper(std::move(aMapper));
    }
};

class TbrlConstRetSat {
    BRL_TEXTO(Version)
    // Also carries the fill markers "@Prellenado" and "@LlenadoFinal" while a
    // certificate is generated.
    BRL_TEXTO(FolioInt)
    BRL_TEXTO(Sello)
    BRL_TEXTO(NumCert)
    BRL_TEXTO(Cert)
    BRL_TEXTO(FechaExp)
    BRL_TEXTO(CveRetenc)
    BRL_TEXTO(DescRetenc)
    BRL_TEXTO(LugarExpRetenc)  // 2.0
    BRL_PARTE(TbrlCfdiRetencRelacionadosConstRetSat, CfdiRetenRelacionados)
    BRL_PARTE(TbrlEmisorConstRetSat, Emisor)
    BRL_PARTE(TbrlReceptorConstRetSat, Receptor)
    BRL_PARTE(TbrlPeriodoConstRetSat, Periodo)
    BRL_PARTE(TbrlTotalesConstRetSat, Totales)
public:
    // The holder accepts "dividendos:Dividendos" and "pagosaextranjeros:Pagosaextranjeros".
    TbrlConstRetSat();
    TbrlConstRetSat(const TbrlConstRetSat&) = delete;
    TbrlConstRetSat& operator=(const TbrlConstRetSat&) = delete;

    TbrlComplementoConstRetSat& Complemento() { return *FComplemento; }
    const TbrlComplementoConstRetSat& Complemento() const { return *FComplemento; }
    // The first child node of the Addenda element as read; empty when none.
    const xml::NodePtr& NodoAddenda() const { return FNodoAddenda; }
    void SetNodoAddenda(xml::NodePtr Value) { FNodoAddenda = std::move(Value); }
    // Written by the mapper.
    const std::string& CadenaOriginal() const { return FCadenaOriginal; }
    void SetCadenaOriginal(std::string Value) { FCadenaOriginal = std::move(Value); }

    // "?re=" issuer RFC "&rr=" national receiver RFC "&tt=" total withheld as ten
    // integer digits "." six decimals "&id=" the stamp's UUID; the same for both
    // versions. A total without a decimal point counts as having no decimals.
    std::string GetCadenaQRCode() const;
    // Namespace declarations and schema locations of the complements (lists emptied
    // first; each declaration once).
    void GetNamespaces(std::vector<std::string>& aNameSpaces, std::vector<std::string>& aSchemaLocations) const;
    // True with the first complement the certificate cannot handle.
    bool GetComplementoNoSoportado(std::string& NombreComplemento) const;

private:
    std::unique_ptr<TbrlComplementoConstRetSat> FComplemento = std::make_unique<TbrlComplementoConstRetSat>();
    xml::NodePtr FNodoAddenda;
    std::string FCadenaOriginal;
};

}  // namespace brl
