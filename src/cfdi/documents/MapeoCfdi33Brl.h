/*
 * Copies invoice documents field by field between an XML binding and the TbrlCompSat model, in
 * both directions. The free function templates are stateless and handle the root attributes, one
 * concept or the document taxes, while the class template at the end puts them in sequence and
 * adds complements, stamp, addenda and original string through its base class. Values pass across
 * as the binding gives them, with no arithmetic or validation here. Reading fills a new model and
 * ends by building its original string; writing starts from a new root and leaves the seal as the
 * model has it.
 */
#pragma once
// Reading and writing shared by the CFDI 3.3 and 4.0 mappers, over either binding.
// What only one version has is chosen by what its binding offers.
#include <memory>
#include <string>

#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/CompSatMapperBrl.h"
#include "common/XmlDataBrl.h"

namespace brl::mapeo33 {

// Tests only that Get_Exportacion can be called on the root type, yet it switches each root-level
// 4.0 branch below. Under if constexpr the branch not taken is never instantiated, which is what
// lets a binding lack the members named there; a plain if would not compile for 3.3.
template <class C>
concept Es40 = requires(C& c) { c.Get_Exportacion(); };

// Attributes and parts of a Comprobante into the model (everything but the
// complements, the stamp and the addenda).
template <class C>
void LeeComprobante(C& comp, TbrlCompSat& m) {
    // The version is the one the document states, not the mapper's constant. VerificaSelloCompSat
    // later picks the digest from it.
    m.SetVersion(comp.Get_Version());
    m.SetSerie(comp.Get_Serie());
    m.SetFolio(comp.Get_Folio());
    m.SetFecha(comp.Get_Fecha());
    m.SetSello(comp.Get_Sello());
    m.SetFormaDePago(comp.Get_FormaPago());
    m.SetNoCertificado(comp.Get_NoCertificado());
    m.SetCertificado(comp.Get_Certificado());
    m.SetCondicionesDePago(comp.Get_CondicionesDePago());
    m.SetSubTotal(comp.Get_SubTotal());
    m.SetDescuento(comp.Get_Descuento());
    m.SetMoneda(comp.Get_Moneda());
    m.SetTipoCambio(comp.Get_TipoCambio());
    m.SetTotal(comp.Get_Total());
    m.SetTipoDeComprobante(comp.Get_TipoDeComprobante());
    if constexpr (Es40<C>) m.SetExportacion(comp.Get_Exportacion());
    m.SetMetodoDePago(comp.Get_MetodoPago());
    m.SetLugarExpedicion(comp.Get_LugarExpedicion());
    m.SetConfirmacion(comp.Get_Confirmacion());

    if constexpr (Es40<C>) {
        // Used without a null test, here and for the other child elements, so the binding must
        // return an object even when the document lacks the element.
        auto ig = comp.Get_InformacionGlobal();
        m.InformacionGlobal().SetPeriodicidad(ig->Get_Periodicidad());
        m.InformacionGlobal().SetMeses(ig->Get_Meses());
        m.InformacionGlobal().SetAno(ig->Get_Año());
        // In 4.0 the relations are a list of groups, each with its own type and UUIDs. Two groups
        // holding 2 and 1 UUIDs become two model nodes with 2 and 1 entries, in document order.
        auto lista = comp.Get_CfdiRelacionados();
        for (int i = 0; i < lista->Count(); ++i) {
            auto rel = lista->Get_Item(i);
            TbrlCfdiRelacionadosCompSat& nodo = m.CfdiRelacionados().Add();
            nodo.SetTipoRelacion(rel->Get_TipoRelacion());
            for (int j = 0; j < rel->Count(); ++j) nodo.Add().SetUUID(rel->Get_CfdiRelacionado(j)->Get_UUID());
        }
    } else {
        // In 3.3 there is one group object and no count of groups, so the relation type tells
        // whether it is present. With an empty type no node is added and its UUIDs are not read;
        // otherwise the model gets a single node, the same shape as a 4.0 document with one group.
        auto rel = comp.Get_CfdiRelacionados();
        std::string tipo = rel->Get_TipoRelacion();
        if (!tipo.empty()) {
            TbrlCfdiRelacionadosCompSat& nodo = m.CfdiRelacionados().Add();
            nodo.SetTipoRelacion(tipo);
            for (int j = 0; j < rel->Count(); ++j) nodo.Add().SetUUID(rel->Get_CfdiRelacionado(j)->Get_UUID());
        }
    }

    auto emisor = comp.Get_Emisor();
    m.Emisor().SetRfc(emisor->Get_Rfc());
    m.Emisor().SetNombre(emisor->Get_Nombre());
    // The model keeps a list of regimes but these versions carry one, so reading appends exactly
    // one entry, even if it is empty. EscribeComprobante takes the front of that list back.
    m.Emisor().RegimenFiscal().push_back(emisor->Get_RegimenFiscal());
    if constexpr (Es40<C>) m.Emisor().SetFacAtrAdquirente(emisor->Get_FacAtrAdquirente());

    auto receptor = comp.Get_Receptor();
    m.Receptor().SetRfc(receptor->Get_Rfc());
    m.Receptor().SetNombre(receptor->Get_Nombre());
    if constexpr (Es40<C>) m.Receptor().SetDomicilioFiscal(receptor->Get_DomicilioFiscalReceptor());
    m.Receptor().SetResidenciaFiscal(receptor->Get_ResidenciaFiscal());
    m.Receptor().SetNumRegIdTrib(receptor->Get_NumRegIdTrib());
    if constexpr (Es40<C>) m.Receptor().SetRegimenFiscal(receptor->Get_RegimenFiscalReceptor());
    m.Receptor().SetUsoCFDI(receptor->Get_UsoCFDI());
}

// Serves both transferred and withheld taxes of a concept, since at this level both carry the same
// five attributes. The model's Tasa holds what the XML calls TasaOCuota. Document-level taxes have
// fewer attributes and go through LeeImpuestos instead.
template <class T>
void LeeImpuestoConcepto(T& t, TbrlImpuestoCompSat& i) {
    i.SetBase(t.Get_Base());
    i.SetImpuesto(t.Get_Impuesto());
    i.SetTipoFactor(t.Get_TipoFactor());
    i.SetTasa(t.Get_TasaOCuota());
    i.SetImporte(t.Get_Importe());
}

// One Concepto into a new concept of the model; Complementos files its complements.
template <class K, class F>
void LeeConcepto(K& con, TbrlConceptoCompSat& c, F&& Complementos) {
    c.SetClaveProdServ(con.Get_ClaveProdServ());
    c.SetNoIdentificacion(con.Get_NoIdentificacion());
    c.SetCantidad(con.Get_Cantidad());
    c.SetClaveUnidad(con.Get_ClaveUnidad());
    c.SetUnidad(con.Get_Unidad());
    c.SetDescripcion(con.Get_Descripcion());
    c.SetValorUnitario(con.Get_ValorUnitario());
    c.SetImporte(con.Get_Importe());
    c.SetDescuento(con.Get_Descuento());
    // Es40 looks at the root type, and only the concept type K is known here, so the version is
    // detected again from a member of the concept. Both tests must agree for a given binding, or a
    // document would be read half as one version and half as the other.
    constexpr bool es40 = requires(K& k) { k.Get_ObjetoImp(); };
    if constexpr (es40) c.SetObjetoImp(con.Get_ObjetoImp());
    auto impuestos = con.Get_Impuestos();
    auto traslados = impuestos->Get_Traslados();
    // Add appends an empty tax and returns a reference to it, which the helper fills in place, so
    // the model keeps the order of the XML.
    for (int i = 0; i < traslados->Count(); ++i) LeeImpuestoConcepto(*traslados->Get_Traslado(i), c.Impuestos().Traslados().Add());
    auto retenciones = impuestos->Get_Retenciones();
    for (int i = 0; i < retenciones->Count(); ++i)
        LeeImpuestoConcepto(*retenciones->Get_Retencion(i), c.Impuestos().Retenciones().Add());
    // Third-party data is copied without checking that it is present; EscribeConcepto makes that
    // check by looking for a non-empty field before writing.
    if constexpr (es40) {
        auto t = con.Get_ACuentaTerceros();
        c.ACuentaTerceros().SetRfcACuentaTerceros(t->Get_RfcACuentaTerceros());
        c.ACuentaTerceros().SetNombreACuentaTerceros(t->Get_NombreACuentaTerceros());
        c.ACuentaTerceros().SetRegimenFiscalACuentaTerceros(t->Get_RegimenFiscalACuentaTerceros());
        c.ACuentaTerceros().SetDomicilioFiscalACuentaTerceros(t->Get_DomicilioFiscalACuentaTerceros());
    }
    auto aduana = con.Get_InformacionAduanera();
    for (int i = 0; i < aduana->Count(); ++i) c.InformacionAduanera().Add().SetNumero(aduana->Get_Item(i)->Get_NumeroPedimento());
    if constexpr (es40) {
        auto predial = con.Get_CuentaPredial();
        for (int i = 0; i < predial->Count(); ++i) c.CuentasPredial().Add().SetNumero(predial->Get_Item(i)->Get_Numero());
    } else {
        // Every 3.3 concept gets one account, empty when it has no CuentaPredial.
        c.CuentasPredial().Add().SetNumero(con.Get_CuentaPredial()->Get_Numero());
    }
    // Called once for each concept, with or without complements, so the callback has to accept an
    // element that holds none. Taking it as a parameter keeps this function independent of the
    // mapper class that knows the complements.
    Complementos(con.Get_ComplementoConcepto(), c.ComplementoConcepto());
    auto partes = con.Get_Parte();
    for (int i = 0; i < partes->Count(); ++i) {
        auto p = partes->Get_Item(i);
        TbrlParteCompSat& parte = c.Parte().Add();
        parte.SetClaveProdServ(p->Get_ClaveProdServ());
        parte.SetNoIdentificacion(p->Get_NoIdentificacion());
        parte.SetCantidad(p->Get_Cantidad());
        parte.SetUnidad(p->Get_Unidad());
        parte.SetDescripcion(p->Get_Descripcion());
        parte.SetValorUnitario(p->Get_ValorUnitario());
        parte.SetImporte(p->Get_Importe());
        // The part object is itself the list of its customs entries: p->Count() counts those, not
        // the parts, which partes->Count() gives.
        for (int j = 0; j < p->Count(); ++j)
            parte.InformacionAduanera().Add().SetNumero(p->Get_InformacionAduanera(j)->Get_NumeroPedimento());
    }
}

// Reads the document's tax summary. The totals are taken as stated and never recomputed from the
// lines or the concepts, so a mismatch in the XML survives into the model. Withheld taxes carry
// just the tax and its amount here, leaving the other fields of the model entry at their defaults.
template <class C>
void LeeImpuestos(C& comp, TbrlCompSat& m) {
    auto impuestos = comp.Get_Impuestos();
    m.Impuestos().SetTotalImpuestosRetenidos(impuestos->Get_TotalImpuestosRetenidos());
    m.Impuestos().SetTotalImpuestosTrasladados(impuestos->Get_TotalImpuestosTrasladados());
    auto retenciones = impuestos->Get_Retenciones();
    for (int i = 0; i < retenciones->Count(); ++i) {
        auto r = retenciones->Get_Retencion(i);
        TbrlImpuestoCompSat& imp = m.Impuestos().Retenciones().Add();
        imp.SetImpuesto(r->Get_Impuesto());
        imp.SetImporte(r->Get_Importe());
    }
    auto traslados = impuestos->Get_Traslados();
    for (int i = 0; i < traslados->Count(); ++i) {
        auto t = traslados->Get_Traslado(i);
        TbrlImpuestoCompSat& imp = m.Impuestos().Traslados().Add();
        // Only the 4.0 summary has a base for each transferred tax; for 3.3 the model's Base stays
        // unset at this level, though the concept taxes do have one.
        if constexpr (Es40<C>) imp.SetBase(t->Get_Base());
        imp.SetImpuesto(t->Get_Impuesto());
        imp.SetTipoFactor(t->Get_TipoFactor());
        imp.SetTasa(t->Get_TasaOCuota());
        imp.SetImporte(t->Get_Importe());
    }
}

// ---- writing

template <class C>
void EscribeComprobante(C& comp, const TbrlCompSat& m, const char* Version) {
    // Comes from the caller and not from m.Version(), so a model read from a 3.3 document and
    // written by the 4.0 mapper is labelled 4.0.
    comp.Set_Version(Version);
    comp.Set_Serie(m.Serie());
    comp.Set_Folio(m.Folio());
    comp.Set_Fecha(m.Fecha());
    // Copied as it stands in the model; nothing here computes a seal, so a model sealed afterwards
    // has to be written again for the XML to carry it.
    comp.Set_Sello(m.Sello());
    comp.Set_FormaPago(m.FormaDePago());
    comp.Set_NoCertificado(m.NoCertificado());
    comp.Set_Certificado(m.Certificado());
    comp.Set_CondicionesDePago(m.CondicionesDePago());
    comp.Set_SubTotal(m.SubTotal());
    comp.Set_Descuento(m.Descuento());
    comp.Set_Moneda(m.Moneda());
    comp.Set_TipoCambio(m.TipoCambio());
    comp.Set_Total(m.Total());
    comp.Set_TipoDeComprobante(m.TipoDeComprobante());
    if constexpr (Es40<C>) comp.Set_Exportacion(m.Exportacion());
    comp.Set_MetodoPago(m.MetodoDePago());
    comp.Set_LugarExpedicion(m.LugarExpedicion());
    comp.Set_Confirmacion(m.Confirmacion());

    if constexpr (Es40<C>) {
        // Written only when it holds a value: the element's attributes are required.
        const TbrlInformacionGlobal& ig = m.InformacionGlobal();
        if (!ig.Periodicidad().empty() || !ig.Meses().empty() || !ig.Ano().empty()) {
            auto n = comp.Get_InformacionGlobal();
            n->Set_Periodicidad(ig.Periodicidad());
            n->Set_Meses(ig.Meses());
            n->Set_Año(ig.Ano());
        }
        // The list getter is called inside the loop, so a model without relations never touches
        // that element.
        for (const TbrlCfdiRelacionadosCompSat& nodo : m.CfdiRelacionados()) {
            auto rel = comp.Get_CfdiRelacionados()->Add();
            rel->Set_TipoRelacion(nodo.TipoRelacion());
            for (const TbrlCfdiRelacionadoCompSat& r : nodo) rel->Add()->Set_UUID(r.UUID());
        }
    } else if (m.CfdiRelacionados().Count() > 0) {
        // The 3.3 element has room for one type, so only the first group is written. With groups
        // of 2 and 1 UUIDs in the model, the XML gets the first 2 and the second group is left
        // out.
        const TbrlCfdiRelacionadosCompSat& nodo = m.CfdiRelacionados().Get(0);
        auto rel = comp.Get_CfdiRelacionados();
        rel->Set_TipoRelacion(nodo.TipoRelacion());
        for (const TbrlCfdiRelacionadoCompSat& r : nodo) rel->Add()->Set_UUID(r.UUID());
    }

    auto emisor = comp.Get_Emisor();
    emisor->Set_Rfc(m.Emisor().Rfc());
    emisor->Set_Nombre(m.Emisor().Nombre());
    // The guard is needed because front() on an empty list is undefined behaviour. A model with
    // several regimes writes the first.
    if (!m.Emisor().RegimenFiscal().empty()) emisor->Set_RegimenFiscal(m.Emisor().RegimenFiscal().front());
    if constexpr (Es40<C>) emisor->Set_FacAtrAdquirente(m.Emisor().FacAtrAdquirente());

    auto receptor = comp.Get_Receptor();
    receptor->Set_Rfc(m.Receptor().Rfc());
    receptor->Set_Nombre(m.Receptor().Nombre());
    if constexpr (Es40<C>) receptor->Set_DomicilioFiscalReceptor(m.Receptor().DomicilioFiscal());
    receptor->Set_ResidenciaFiscal(m.Receptor().ResidenciaFiscal());
    receptor->Set_NumRegIdTrib(m.Receptor().NumRegIdTrib());
    if constexpr (Es40<C>) receptor->Set_RegimenFiscalReceptor(m.Receptor().RegimenFiscal());
    receptor->Set_UsoCFDI(m.Receptor().UsoCFDI());
}

// Inverse of LeeImpuestoConcepto: the same five attributes, with Tasa going back to TasaOCuota. A
// field added to one has to be added to the other to survive a round trip.
template <class T>
void EscribeImpuestoConcepto(T& t, const TbrlImpuestoCompSat& i) {
    t.Set_Base(i.Base());
    t.Set_Impuesto(i.Impuesto());
    t.Set_TipoFactor(i.TipoFactor());
    t.Set_TasaOCuota(i.Tasa());
    t.Set_Importe(i.Importe());
}

// One concept as a new Concepto; Complementos writes its complements into the
// ComplementoConcepto element.
template <class K, class F>
void EscribeConcepto(K& con, const TbrlConceptoCompSat& c, F&& Complementos) {
    con.Set_ClaveProdServ(c.ClaveProdServ());
    con.Set_NoIdentificacion(c.NoIdentificacion());
    con.Set_Cantidad(c.Cantidad());
    con.Set_ClaveUnidad(c.ClaveUnidad());
    con.Set_Unidad(c.Unidad());
    con.Set_Descripcion(c.Descripcion());
    con.Set_ValorUnitario(c.ValorUnitario());
    con.Set_Importe(c.Importe());
    con.Set_Descuento(c.Descuento());
    constexpr bool es40 = requires(K& k) { k.Get_ObjetoImp(); };
    if constexpr (es40) con.Set_ObjetoImp(c.ObjetoImp());
    // The getter chain runs once for each tax, not before the loop, so a concept without taxes
    // does not ask the binding for its tax elements.
    for (const TbrlImpuestoCompSat& t : c.Impuestos().Traslados())
        EscribeImpuestoConcepto(*con.Get_Impuestos()->Get_Traslados()->Add(), t);
    for (const TbrlImpuestoCompSat& r : c.Impuestos().Retenciones())
        EscribeImpuestoConcepto(*con.Get_Impuestos()->Get_Retenciones()->Add(), r);
    if constexpr (es40) {
        // Written only when it holds a value: the element's attributes are required.
        const TbrlACuentaTercerosCompSat& a = c.ACuentaTerceros();
        // One non-empty field is enough to write all four, so a partly filled model yields an
        // element with empty values for the rest.
        if (!a.RfcACuentaTerceros().empty() || !a.NombreACuentaTerceros().empty() ||
            !a.RegimenFiscalACuentaTerceros().empty() || !a.DomicilioFiscalACuentaTerceros().empty()) {
            auto t = con.Get_ACuentaTerceros();
            t->Set_RfcACuentaTerceros(a.RfcACuentaTerceros());
            t->Set_NombreACuentaTerceros(a.NombreACuentaTerceros());
            t->Set_RegimenFiscalACuentaTerceros(a.RegimenFiscalACuentaTerceros());
            t->Set_DomicilioFiscalACuentaTerceros(a.DomicilioFiscalACuentaTerceros());
        }
    }
    for (const TbrlPedimentoCompSat& p : c.InformacionAduanera())
        con.Get_InformacionAduanera()->Add()->Set_NumeroPedimento(p.Numero());
    if constexpr (es40) {
        for (const TbrlCuentaPredialCompSat& cp : c.CuentasPredial()) con.Get_CuentaPredial()->Add()->Set_Numero(cp.Numero());
    } else if (c.CuentasPredial().Count() > 0) {
        // 3.3 takes a single account, so any after the first are not written. Since LeeConcepto
        // adds one account even when the document has none, a model read from 3.3 passes through
        // here with an empty number.
        con.Get_CuentaPredial()->Set_Numero(c.CuentasPredial().Get(0).Numero());
    }
    // The node comes first and the model part second, the same order LeeConcepto uses; the writing
    // callback must follow it.
    Complementos(con.Get_ComplementoConcepto(), c.ComplementoConcepto());
    for (const TbrlParteCompSat& parte : c.Parte()) {
        auto p = con.Get_Parte()->Add();
        p->Set_ClaveProdServ(parte.ClaveProdServ());
        p->Set_NoIdentificacion(parte.NoIdentificacion());
        p->Set_Cantidad(parte.Cantidad());
        p->Set_Unidad(parte.Unidad());
        p->Set_Descripcion(parte.Descripcion());
        p->Set_ValorUnitario(parte.ValorUnitario());
        p->Set_Importe(parte.Importe());
        // Add on the part appends a customs entry to it, matching the way LeeConcepto counts them
        // on the part itself.
        for (const TbrlPedimentoCompSat& ped : parte.InformacionAduanera()) p->Add()->Set_NumeroPedimento(ped.Numero());
    }
}

// Writes the summary from the model's own totals and lists, without adding up the concepts. The
// two totals are set even when both lists are empty, whereas the list elements are asked for only
// when there is a tax to add.
template <class C>
void EscribeImpuestos(C& comp, const TbrlCompSat& m) {
    auto impuestos = comp.Get_Impuestos();
    impuestos->Set_TotalImpuestosRetenidos(m.Impuestos().TotalImpuestosRetenidos());
    impuestos->Set_TotalImpuestosTrasladados(m.Impuestos().TotalImpuestosTrasladados());
    for (const TbrlImpuestoCompSat& r : m.Impuestos().Retenciones()) {
        auto n = impuestos->Get_Retenciones()->Add();
        n->Set_Impuesto(r.Impuesto());
        n->Set_Importe(r.Importe());
    }
    for (const TbrlImpuestoCompSat& t : m.Impuestos().Traslados()) {
        auto n = impuestos->Get_Traslados()->Add();
        if constexpr (Es40<C>) n->Set_Base(t.Base());
        n->Set_Impuesto(t.Impuesto());
        n->Set_TipoFactor(t.TipoFactor());
        n->Set_TasaOCuota(t.Tasa());
        n->Set_Importe(t.Importe());
    }
}

}  // namespace brl::mapeo33

namespace brl {

// A document mapper of CFDI 3.3 or 4.0 over the binding unit that Unidad names:
// Unidad::Comprobante, Unidad::Load, Unidad::New, Unidad::kVersion.
template <class Unidad>
class TbrlCompSatMapperCfdi33 : public TbrlCompSatMapper {
public:
    // SellaCompSat chooses the digest from this value, so it must be one of the versions
    // MetodoDigestionCfdi knows; any other makes sealing throw.
    std::string VersionEsquema() const override { return Unidad::kVersion; }

    std::unique_ptr<TbrlCompSat> XmlToCompSat(const std::string& aXmlString) override {
        std::shared_ptr<typename Unidad::Comprobante> comp = Unidad::Load(aXmlString);
        auto m = std::make_unique<TbrlCompSat>();
        // Points into the model that is returned to the caller. Moving the unique_ptr out does not
        // change the address, but the pointer is good only while the caller keeps that model
        // alive, and the next read replaces it. If Load throws, it still has its earlier value.
        FCompSat = m.get();
        mapeo33::LeeComprobante(*comp, *m);
        auto conceptos = comp->Get_Conceptos();
        // The lambda captures this because the complement loader is a member; it is used only
        // during the call, so the capture cannot outlive the mapper.
        for (int i = 0; i < conceptos->Count(); ++i)
            mapeo33::LeeConcepto(*conceptos->Get_Concepto(i), m->Conceptos().Add(),
                                 [this](const xml::NodePtr& n, TbrlComplementoCompSat& h) { CargaComplementos(n, h); });
        mapeo33::LeeImpuestos(*comp, *m);
        CargaAddenda(comp->Get_Addenda(), *m, false);
        // Found by its qualified name, prefix included, instead of through the binding's
        // Get_Complemento that writing uses.
        CargaTimbreYComplementos(FXmlData.FindChildNode(comp, "cfdi:Complemento"), *m);
        // Kept last so that the string is built from a model that already has its concepts, taxes
        // and complements. VerificaSelloCompSat checks the seal against this stored string and
        // does not rebuild it.
        SetCadenaOriginal(*m);
        return m;
    }

    xml::NodePtr CompSatToNode(const TbrlCompSat& aCompSat) override {
        // A new root for each call, so nothing from an earlier document remains. FComp and the
        // returned node are the same tree: changing one changes the other until the next call
        // replaces FComp.
        FComp = Unidad::New();
        mapeo33::EscribeComprobante(*FComp, aCompSat, Unidad::kVersion);
        for (const TbrlConceptoCompSat& c : aCompSat.Conceptos())
            mapeo33::EscribeConcepto(*FComp->Get_Conceptos()->Add(), c,
                                     [this](const xml::NodePtr& n, const TbrlComplementoCompSat& h) {
                                         // The arguments swap places here: EscribeConcepto hands
                                         // over the node first, while EscribeComplementos takes
                                         // the model part first.
                                         EscribeComplementos(h, n);
                                     });
        mapeo33::EscribeImpuestos(*FComp, aCompSat);
        EscribeTimbreYComplementos(aCompSat, FComp->Get_Complemento(), true);
        // The test comes before Get_Addenda, so a model without an addenda node never asks the
        // binding for that element.
        if (aCompSat.NodoAddenda()) EscribeAddenda(aCompSat, FComp->Get_Addenda());
        return FComp;
    }

    std::string GetNameSpaces() override { return NameSpaceXsi(); }

protected:
    // The root built by the last CompSatToNode and the model of the last XmlToCompSat
    // (not owned).
    std::shared_ptr<typename Unidad::Comprobante> FComp;
    // Null until the first read.
    TbrlCompSat* FCompSat = nullptr;
    TbrlXmlData FXmlData;
};

}  // namespace brl
