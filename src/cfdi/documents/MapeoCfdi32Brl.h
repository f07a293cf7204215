/*
 * Carries a fiscal document between its XML binding tree and the TbrlCompSat model, in both
 * directions. The Lee functions copy binding to model and the Escribe functions mirror them, so a
 * field added to one side normally needs its counterpart. TbrlCompSatMapperCfdi32 runs them in
 * sequence: comprobante, concepts, taxes, then addenda and complements, with the last two swapped
 * when writing. Concept complements go through a callback, which leaves the free functions
 * independent of the mapper class.
 */
#pragma once
// Reading and writing shared by the CFDI 3.2 and 3.0 and the CFD 2.2 and 2.0 mappers,
// over any of their bindings. What only some versions have is chosen by what the
// binding offers.
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/CompSatMapperBrl.h"
#include "cfdi/documents/LecturaXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl::mapeo32 {

// One getter stands for a group: a binding with noAprobacion is also expected to offer
// anoAprobacion. Both LeeComprobante and EscribeComprobante test it.
template <class C>
concept ConAprobacion = requires(C& c) { c.Get_noAprobacion(); };
// Also stands for TipoCambio, which is read and written under the same test.
template <class C>
concept ConMoneda = requires(C& c) { c.Get_Moneda(); };
// Stands for six fields: place of issue, payment account and the four about the original folio. A
// binding that offers just some of them would fail to compile.
template <class C>
concept ConLugarExpedicion = requires(C& c) { c.Get_LugarExpedicion(); };
// Tested on the issuer's node, not on the comprobante as the others are.
template <class E>
concept ConRegimen = requires(E& e) { e.Get_RegimenFiscal(); };

// D is whichever address node the binding returns, so the same code serves the fiscal, issuing and
// receiver addresses. All ten fields of d are overwritten.
template <class D>
void LeeDomicilio(D& n, TbrlDomicilioCompSat& d) {
    d.SetCalle(n.Get_calle());
    d.SetNoExterior(n.Get_noExterior());
    d.SetNoInterior(n.Get_noInterior());
    d.SetColonia(n.Get_colonia());
    d.SetLocalidad(n.Get_localidad());
    d.SetReferencia(n.Get_referencia());
    d.SetMunicipio(n.Get_municipio());
    d.SetEstado(n.Get_estado());
    d.SetPais(n.Get_pais());
    d.SetCodigoPostal(n.Get_codigoPostal());
}

// Sets all ten fields, empty ones included; callers decide through DomicilioVacio whether an
// optional address is written at all.
template <class D>
void EscribeDomicilio(D& n, const TbrlDomicilioCompSat& d) {
    n.Set_calle(d.Calle());
    n.Set_noExterior(d.NoExterior());
    n.Set_noInterior(d.NoInterior());
    n.Set_colonia(d.Colonia());
    n.Set_localidad(d.Localidad());
    n.Set_referencia(d.Referencia());
    n.Set_municipio(d.Municipio());
    n.Set_estado(d.Estado());
    n.Set_pais(d.Pais());
    n.Set_codigoPostal(d.CodigoPostal());
}

// Only zero-length fields count as empty: an address with just a country, or with a blank space in
// one field, is not empty and gets written.
inline bool DomicilioVacio(const TbrlDomicilioCompSat& d) {
    for (const std::string* v : {&d.Calle(), &d.NoExterior(), &d.NoInterior(), &d.Colonia(), &d.Localidad(),
                                 &d.Referencia(), &d.Municipio(), &d.Estado(), &d.Pais(), &d.CodigoPostal()})
        if (!v->empty()) return false;
    return true;
}

// lista maps an index to a node, because a concept reaches its customs entries through Get_Item
// and a part through Get_InformacionAduanera. Entries are appended to p without clearing it, so p
// should start empty.
template <class L>
void LeePedimentos(L&& lista, TbrlPedimentosCompSat& p, int Count) {
    for (int i = 0; i < Count; ++i) {
        auto n = lista(i);
        TbrlPedimentoCompSat& ped = p.Add();
        ped.SetNumero(n->Get_numero());
        ped.SetFecha(n->Get_fecha());
        ped.SetAduana(n->Get_aduana());
    }
}

// Fills a node that the caller has already added to its concept or part.
template <class N>
void EscribePedimento(N& n, const TbrlPedimentoCompSat& p) {
    n.Set_numero(p.Numero());
    n.Set_fecha(p.Fecha());
    n.Set_aduana(p.Aduana());
}

// Expects a newly created model, since the tax regimes are appended and not replaced. Inside a
// template, a false if constexpr branch is not instantiated, so a binding without those getters
// still compiles.
template <class C>
void LeeComprobante(C& comp, TbrlCompSat& m) {
    m.SetVersion(comp.Get_version());
    m.SetSerie(comp.Get_serie());
    m.SetFolio(comp.Get_folio());
    m.SetFecha(comp.Get_fecha());
    m.SetSello(comp.Get_sello());
    if constexpr (ConAprobacion<C>) {
        m.SetNoAprobacion(comp.Get_noAprobacion());
        // The year as the document writes it; the binding's integer read checks it.
        comp.Get_anoAprobacion();
        m.SetAnoAprobacion(comp.GetAttribute("anoAprobacion").value_or(std::string()));
    }
    m.SetFormaDePago(comp.Get_formaDePago());
    m.SetNoCertificado(comp.Get_noCertificado());
    m.SetCertificado(comp.Get_certificado());
    m.SetCondicionesDePago(comp.Get_condicionesDePago());
    m.SetSubTotal(comp.Get_subTotal());
    m.SetDescuento(comp.Get_descuento());
    m.SetMotivoDescuento(comp.Get_motivoDescuento());
    if constexpr (ConMoneda<C>) {
        m.SetTipoCambio(comp.Get_TipoCambio());
        m.SetMoneda(comp.Get_Moneda());
    }
    m.SetTotal(comp.Get_total());
    m.SetMetodoDePago(comp.Get_metodoDePago());
    if constexpr (ConLugarExpedicion<C>) {
        m.SetLugarExpedicion(comp.Get_LugarExpedicion());
        m.SetNumCtaPago(comp.Get_NumCtaPago());
        m.SetFolioFiscalOrig(comp.Get_FolioFiscalOrig());
        m.SetSerieFolioFiscalOrig(comp.Get_SerieFolioFiscalOrig());
        m.SetFechaFolioFiscalOrig(comp.Get_FechaFolioFiscalOrig());
        m.SetMontoFolioFiscalOrig(comp.Get_MontoFolioFiscalOrig());
    }
    m.SetTipoDeComprobante(comp.Get_tipoDeComprobante());

    // The issuer's two addresses are read unconditionally into parts that the model already owns.
    auto emisor = comp.Get_Emisor();
    m.Emisor().SetRfc(emisor->Get_rfc());
    m.Emisor().SetNombre(emisor->Get_nombre());
    LeeDomicilio(*emisor->Get_DomicilioFiscal(), m.Emisor().DomicilioFiscal());
    LeeDomicilio(*emisor->Get_ExpedidoEn(), m.Emisor().ExpedidoEn());
    // A binding whose issuer has no regime list leaves the model's list as it was.
    if constexpr (ConRegimen<std::remove_reference_t<decltype(*emisor)>>) {
        auto regimenes = emisor->Get_RegimenFiscal();
        for (int i = 0; i < regimenes->Count(); ++i)
            m.Emisor().RegimenFiscal().push_back(regimenes->Get_Item(i)->Get_Regimen());
    }

    auto receptor = comp.Get_Receptor();
    m.Receptor().SetRfc(receptor->Get_rfc());
    m.Receptor().SetNombre(receptor->Get_nombre());
    LeeDomicilio(*receptor->Get_Domicilio(), m.Receptor().Domicilio());
}

// Complementos receives the concept's complement node and the model part to fill; XmlToCompSat
// passes a lambda that calls CargaComplementos. Customs entries, accounts and parts are appended,
// so c should be a newly added concept.
template <class K, class F>
void LeeConcepto(K& con, TbrlConceptoCompSat& c, F&& Complementos) {
    c.SetCantidad(con.Get_cantidad());
    c.SetUnidad(con.Get_unidad());
    c.SetNoIdentificacion(con.Get_noIdentificacion());
    c.SetDescripcion(con.Get_descripcion());
    c.SetValorUnitario(con.Get_valorUnitario());
    c.SetImporte(con.Get_importe());
    auto aduana = con.Get_InformacionAduanera();
    // The lambda captures aduana by reference, which is fine because LeePedimentos uses it only
    // during the call.
    LeePedimentos([&](int i) { return aduana->Get_Item(i); }, c.InformacionAduanera(), aduana->Count());
    // Every concept gets one account, empty when it has no CuentaPredial.
    c.CuentasPredial().Add().SetNumero(con.Get_CuentaPredial()->Get_numero());
    Complementos(con.Get_ComplementoConcepto(), c.ComplementoConcepto());
    auto partes = con.Get_Parte();
    for (int i = 0; i < partes->Count(); ++i) {
        auto p = partes->Get_Item(i);
        TbrlParteCompSat& parte = c.Parte().Add();
        parte.SetCantidad(p->Get_cantidad());
        parte.SetUnidad(p->Get_unidad());
        parte.SetNoIdentificacion(p->Get_noIdentificacion());
        parte.SetDescripcion(p->Get_descripcion());
        parte.SetValorUnitario(p->Get_valorUnitario());
        parte.SetImporte(p->Get_importe());
        // Here Count belongs to the part itself and gives the number of its customs entries, not
        // the number of parts; EscribeConcepto likewise adds them with p->Add().
        LeePedimentos([&](int j) { return p->Get_InformacionAduanera(j); }, parte.InformacionAduanera(), p->Count());
    }
}

// Copies the two totals as the document states them, without summing the entries. Withheld taxes
// carry no rate, so Tasa is set only on the transferred ones.
template <class C>
void LeeImpuestos(C& comp, TbrlCompSat& m) {
    auto impuestos = comp.Get_Impuestos();
    m.Impuestos().SetTotalImpuestosRetenidos(impuestos->Get_totalImpuestosRetenidos());
    m.Impuestos().SetTotalImpuestosTrasladados(impuestos->Get_totalImpuestosTrasladados());
    auto retenciones = impuestos->Get_Retenciones();
    for (int i = 0; i < retenciones->Count(); ++i) {
        auto r = retenciones->Get_Retencion(i);
        TbrlImpuestoCompSat& imp = m.Impuestos().Retenciones().Add();
        imp.SetImpuesto(r->Get_impuesto());
        imp.SetImporte(r->Get_importe());
    }
    auto traslados = impuestos->Get_Traslados();
    for (int i = 0; i < traslados->Count(); ++i) {
        auto t = traslados->Get_Traslado(i);
        TbrlImpuestoCompSat& imp = m.Impuestos().Traslados().Add();
        imp.SetImpuesto(t->Get_impuesto());
        imp.SetTasa(t->Get_tasa());
        imp.SetImporte(t->Get_importe());
    }
}

// The version written comes from the Version argument and not from m.Version(), so a model read
// from one version can be written as another. The if constexpr groups must match those of
// LeeComprobante, or a field would be read and then lost on writing.
template <class C>
void EscribeComprobante(C& comp, const TbrlCompSat& m, const char* Version) {
    comp.Set_version(Version);
    comp.Set_serie(m.Serie());
    comp.Set_folio(m.Folio());
    comp.Set_fecha(m.Fecha());
    comp.Set_sello(m.Sello());
    // An empty or non-numeric year makes EnteroDeTexto raise and ends the write. A valid one is
    // stored character for character: " 2010" passes the check and keeps its blank.
    if constexpr (ConAprobacion<C>) {
        comp.Set_noAprobacion(m.NoAprobacion());
        // The year as the model holds it (it went into the original string so): a
        // re-rendered number would no longer match the seal.
        EnteroDeTexto(m.AnoAprobacion());
        comp.SetAttribute("anoAprobacion", m.AnoAprobacion());
    }
    comp.Set_formaDePago(m.FormaDePago());
    comp.Set_noCertificado(m.NoCertificado());
    comp.Set_certificado(m.Certificado());
    comp.Set_condicionesDePago(m.CondicionesDePago());
    comp.Set_subTotal(m.SubTotal());
    comp.Set_descuento(m.Descuento());
    comp.Set_motivoDescuento(m.MotivoDescuento());
    if constexpr (ConMoneda<C>) {
        comp.Set_TipoCambio(m.TipoCambio());
        comp.Set_Moneda(m.Moneda());
    }
    comp.Set_total(m.Total());
    comp.Set_metodoDePago(m.MetodoDePago());
    if constexpr (ConLugarExpedicion<C>) {
        comp.Set_LugarExpedicion(m.LugarExpedicion());
        comp.Set_NumCtaPago(m.NumCtaPago());
        comp.Set_FolioFiscalOrig(m.FolioFiscalOrig());
        comp.Set_SerieFolioFiscalOrig(m.SerieFolioFiscalOrig());
        comp.Set_FechaFolioFiscalOrig(m.FechaFolioFiscalOrig());
        comp.Set_MontoFolioFiscalOrig(m.MontoFolioFiscalOrig());
    }
    comp.Set_tipoDeComprobante(m.TipoDeComprobante());

    auto emisor = comp.Get_Emisor();
    emisor->Set_rfc(m.Emisor().Rfc());
    emisor->Set_nombre(m.Emisor().Nombre());
    // The fiscal address is written even when empty, unlike ExpedidoEn and the receiver's address.
    EscribeDomicilio(*emisor->Get_DomicilioFiscal(), m.Emisor().DomicilioFiscal());
    // Optional elements whose country is required: written only when they hold a value.
    if (!DomicilioVacio(m.Emisor().ExpedidoEn())) EscribeDomicilio(*emisor->Get_ExpedidoEn(), m.Emisor().ExpedidoEn());
    if constexpr (ConRegimen<std::remove_reference_t<decltype(*emisor)>>) {
        // Each regime gets its own element, in model order.
        for (const std::string& r : m.Emisor().RegimenFiscal()) emisor->Get_RegimenFiscal()->Add()->Set_Regimen(r);
    }

    auto receptor = comp.Get_Receptor();
    receptor->Set_rfc(m.Receptor().Rfc());
    receptor->Set_nombre(m.Receptor().Nombre());
    if (!DomicilioVacio(m.Receptor().Domicilio())) EscribeDomicilio(*receptor->Get_Domicilio(), m.Receptor().Domicilio());
}

// con is an element just added to the document. The callback takes the same arguments as in
// LeeConcepto, except that the model part is const.
template <class K, class F>
void EscribeConcepto(K& con, const TbrlConceptoCompSat& c, F&& Complementos) {
    con.Set_cantidad(c.Cantidad());
    con.Set_unidad(c.Unidad());
    con.Set_noIdentificacion(c.NoIdentificacion());
    con.Set_descripcion(c.Descripcion());
    con.Set_valorUnitario(c.ValorUnitario());
    con.Set_importe(c.Importe());
    for (const TbrlPedimentoCompSat& p : c.InformacionAduanera()) EscribePedimento(*con.Get_InformacionAduanera()->Add(), p);
    // The binding holds one CuentaPredial per concept, so the first account is the one written.
    // The count is checked because Get(0) on an empty list raises; a concept filled by LeeConcepto
    // has an account, while one built elsewhere may have none.
    if (c.CuentasPredial().Count() > 0) con.Get_CuentaPredial()->Set_numero(c.CuentasPredial().Get(0).Numero());
    Complementos(con.Get_ComplementoConcepto(), c.ComplementoConcepto());
    for (const TbrlParteCompSat& parte : c.Parte()) {
        auto p = con.Get_Parte()->Add();
        p->Set_cantidad(parte.Cantidad());
        p->Set_unidad(parte.Unidad());
        p->Set_noIdentificacion(parte.NoIdentificacion());
        p->Set_descripcion(parte.Descripcion());
        p->Set_valorUnitario(parte.ValorUnitario());
        p->Set_importe(parte.Importe());
        for (const TbrlPedimentoCompSat& ped : parte.InformacionAduanera()) EscribePedimento(*p->Add(), ped);
    }
}

// Writes the stated totals and then one element per tax. Get_Retenciones and Get_Traslados are
// called only inside the loops, so a model without entries of one kind does not touch that
// container.
template <class C>
void EscribeImpuestos(C& comp, const TbrlCompSat& m) {
    auto impuestos = comp.Get_Impuestos();
    impuestos->Set_totalImpuestosRetenidos(m.Impuestos().TotalImpuestosRetenidos());
    impuestos->Set_totalImpuestosTrasladados(m.Impuestos().TotalImpuestosTrasladados());
    for (const TbrlImpuestoCompSat& r : m.Impuestos().Retenciones()) {
        auto n = impuestos->Get_Retenciones()->Add();
        n->Set_impuesto(r.Impuesto());
        n->Set_importe(r.Importe());
    }
    for (const TbrlImpuestoCompSat& t : m.Impuestos().Traslados()) {
        auto n = impuestos->Get_Traslados()->Add();
        n->Set_impuesto(t.Impuesto());
        n->Set_tasa(t.Tasa());
        n->Set_importe(t.Importe());
    }
}

}  // namespace brl::mapeo32

namespace brl {

// A document mapper of CFDI 3.2 or 3.0 or CFD 2.2 or 2.0 over the binding unit that
// Unidad names: Unidad::Comprobante, Unidad::Load, Unidad::New, Unidad::kVersion,
// Unidad::kConTimbre (3.x keep the stamp and the Addenda's first child itself, 2.x a
// copy of that child and no stamp), Unidad::kRutaNameSpace and Unidad::kRutaEsquema
// (paths under the tax authority's site), and Unidad::ValoresComprobante (the
// Comprobante's values in the order of the version's original string).
template <class Unidad>
class TbrlCompSatMapperCfdi32 : public TbrlCompSatMapper {
public:
    std::string VersionEsquema() const override { return Unidad::kVersion; }

    // Parses the text, fills a new model and hands it to the caller. An exception from the parser
    // or from a strict read, such as a bad approval year, passes through and no model is returned.
    std::unique_ptr<TbrlCompSat> XmlToCompSat(const std::string& aXmlString) override {
        std::shared_ptr<typename Unidad::Comprobante> comp = Unidad::Load(aXmlString);
        // The CFD 2 mappers keep the parsed document until the next call.
        if constexpr (!Unidad::kConTimbre) FComp = comp;
        auto m = std::make_unique<TbrlCompSat>();
        // A plain pointer to the model being filled. Ownership passes to the caller on return, so
        // it stays usable only while the caller keeps the model.
        FCompSat = m.get();
        mapeo32::LeeComprobante(*comp, *m);
        auto conceptos = comp->Get_Conceptos();
        for (int i = 0; i < conceptos->Count(); ++i)
            mapeo32::LeeConcepto(*conceptos->Get_Concepto(i), m->Conceptos().Add(),
                                 [this](const xml::NodePtr& n, TbrlComplementoCompSat& h) { CargaComplementos(n, h); });
        mapeo32::LeeImpuestos(*comp, *m);
        // The last argument is true for the 2.x versions, which keep a copy of the Addenda's first
        // child.
        CargaAddenda(comp->Get_Addenda(), *m, !Unidad::kConTimbre);
        if constexpr (Unidad::kConTimbre)
            CargaTimbreYComplementos(comp->Get_Complemento(), *m);
        else
            CargaComplementos(comp->Get_Complemento(), m->Complemento());
        // Runs after all parts are loaded because it works from the filled model; moving it
        // earlier would leave out what had not been read yet.
        SetCadenaOriginal(*m);
        return m;
    }

    // Builds a new tree on each call. The returned node shares ownership with FComp, so a change
    // made through one is seen through the other, and the caller's pointer keeps the tree alive
    // after FComp is replaced.
    xml::NodePtr CompSatToNode(const TbrlCompSat& aCompSat) override {
        FComp = Unidad::New();
        mapeo32::EscribeComprobante(*FComp, aCompSat, Unidad::kVersion);
        for (const TbrlConceptoCompSat& c : aCompSat.Conceptos())
            mapeo32::EscribeConcepto(*FComp->Get_Conceptos()->Add(), c,
                                     [this](const xml::NodePtr& n, const TbrlComplementoCompSat& h) {
                                         // The order is reversed here: the callback gets node then
                                         // model, while EscribeComplementos takes model then node.
                                         EscribeComplementos(h, n);
                                     });
        mapeo32::EscribeImpuestos(*FComp, aCompSat);
        EscribeTimbreYComplementos(aCompSat, FComp->Get_Complemento(), Unidad::kConTimbre);
        // The addenda element is requested only when the model holds an addenda node.
        if (aCompSat.NodoAddenda()) EscribeAddenda(aCompSat, FComp->Get_Addenda());
        return FComp;
    }

    std::string GetNameSpaces() override { return Unidad::kConTimbre ? NameSpaceXsi() : NameSpacesCfd2(); }
    // The namespace path is joined to the site address here, while the schema path is passed on as
    // it stands.
    std::string GetSchemaLocations() override {
        return SchemaLocationDe(std::string(kSitioSat) + Unidad::kRutaNameSpace, Unidad::kRutaEsquema);
    }

protected:
    // Adds the Comprobante's values in exactly the sequence ValoresComprobante returns, empty ones
    // included. The pointers are used while aCompSat is alive and are not kept.
    void AportaComprobante(TbrlCompSat& aCompSat) override {
        for (const std::string* v : Unidad::ValoresComprobante(aCompSat)) AgregaValor(*v);
    }

    // The root built by the last CompSatToNode (for CFD 2, also the root parsed by the
    // last XmlToCompSat) and the model of the last XmlToCompSat (not owned).
    std::shared_ptr<typename Unidad::Comprobante> FComp;
    TbrlCompSat* FCompSat = nullptr;
};

}  // namespace brl
