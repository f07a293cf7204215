/*
 * Converts a withholding certificate of schema 2.0 between its XML and the same model that the 1.0
 * mapper uses, by way of the retencionpagoV2 binding. Both directions are plain field-by-field
 * copies that have to stay mirror images: a field added to one needs its counterpart in the other,
 * or it is lost on a round trip. Complements, stamp and addenda are left to shared helpers that
 * run after the copy, and reading finishes with the original string. Of the Aporta methods just
 * the one for the certificate's own attributes is replaced here; the base class supplies the rest.
 */
#include "cfdi/documents/ConstRetSatMapperV2Brl.h"

namespace brl {

using namespace retencionpagoV2;

std::string TbrlConstRetSatMapperV2::GetSchemaLocations() {
    return SchemaLocationDe("/esquemas/retencionpago/2", "retencionpagov2.xsd");
}

// The place of issue sits between the date and the withholding key. The position matters as much
// as the value, since the values are handed over one after another.
void TbrlConstRetSatMapperV2::AportaComprobante(TbrlConstRetSat& m) {
    for (const std::string* v : {&m.Version(), &m.NumCert(), &m.FolioInt(), &m.FechaExp(), &m.LugarExpRetenc(),
                                 &m.CveRetenc(), &m.DescRetenc()})
        AgregaValor(*v);
}

std::unique_ptr<TbrlConstRetSat> TbrlConstRetSatMapperV2::XmlToConstRetSat(const std::string& aXmlString) {
    std::shared_ptr<IXMLRetenciones> r = LoadRetenciones(aXmlString);
    auto m = std::make_unique<TbrlConstRetSat>();
    // Refers to the model without owning it; the caller receives the ownership at the return.
    FConstRetSat = m.get();
    m->SetVersion(r->Get_Version());
    m->SetFolioInt(r->Get_FolioInt());
    m->SetSello(r->Get_Sello());
    // The model keeps one set of names for both schemas, so several attributes change name on the
    // way: NoCertificado becomes NumCert, Certificado becomes Cert, and further down Ejercicio
    // becomes Ejerc and ImpuestoRet becomes Impuesto.
    m->SetNumCert(r->Get_NoCertificado());
    m->SetCert(r->Get_Certificado());
    m->SetFechaExp(r->Get_FechaExp());
    m->SetCveRetenc(r->Get_CveRetenc());
    m->SetDescRetenc(r->Get_DescRetenc());
    m->SetLugarExpRetenc(r->Get_LugarExpRetenc());
    auto rel = r->Get_CfdiRetenRelacionados();
    m->CfdiRetenRelacionados().SetTipoRelacion(rel->Get_TipoRelacion());
    m->CfdiRetenRelacionados().SetUUID(rel->Get_UUID());
    auto e = r->Get_Emisor();
    m->Emisor().SetRfcEmisor(e->Get_RfcE());
    m->Emisor().SetNomDenRazSocE(e->Get_NomDenRazSocE());
    // Schema 2.0 gives the issuer's tax regime where 1.0 gives a CURP. CurpE of the model is
    // therefore left as it was created.
    m->Emisor().SetRegimenFiscalE(e->Get_RegimenFiscalE());
    auto rec = r->Get_Receptor();
    m->Receptor().SetNacionalidad(rec->Get_NacionalidadR());
    auto nac = rec->Get_Nacional();
    TbrlNacionalConstRetSat& n = m->Receptor().Nacional();
    n.SetRfcRecep(nac->Get_RfcR());
    n.SetNomDenRazSocR(nac->Get_NomDenRazSocR());
    n.SetCurpR(nac->Get_CurpR());
    n.SetDomicilioFiscalR(nac->Get_DomicilioFiscalR());
    auto ext = rec->Get_Extranjero();
    m->Receptor().Extranjero().SetNumRegIdTrib(ext->Get_NumRegIdTribR());
    m->Receptor().Extranjero().SetNomDenRazSocR(ext->Get_NomDenRazSocR());
    auto p = r->Get_Periodo();
    // The period is copied as text with no whole-number check, unlike in the 1.0 mapper. A month
    // "03" keeps its zero.
    m->Periodo().SetMesIni(p->Get_MesIni());
    m->Periodo().SetMesFin(p->Get_MesFin());
    m->Periodo().SetEjerc(p->Get_Ejercicio());
    auto t = r->Get_Totales();
    TbrlTotalesConstRetSat& tot = m->Totales();
    tot.SetMontoTotOperacion(t->Get_MontoTotOperacion());
    tot.SetMontoTotGrav(t->Get_MontoTotGrav());
    tot.SetMontoTotExent(t->Get_MontoTotExent());
    tot.SetMontoTotRet(t->Get_MontoTotRet());
    tot.SetUtilidadBimestral(t->Get_UtilidadBimestral());
    tot.SetISRCorrespondiente(t->Get_ISRCorrespondiente());
    // Goes by index through the children of the totals node and adds them to the model in the same
    // order.
    for (int i = 0; i < t->Count(); ++i) {
        auto x = t->Get_ImpRetenidos(i);
        TbrlImpRetConstRetSat& imp = tot.ImpRetenidos().Add();
        imp.SetBaseRet(x->Get_BaseRet());
        imp.SetImpuesto(x->Get_ImpuestoRet());
        imp.SetMontoRet(x->Get_MontoRet());
        imp.SetTipoPagoRet(x->Get_TipoPagoRet());
    }
    // Has to come before SetCadenaOriginal, so that the model is complete when the original string
    // is set.
    CargaAddendaTimbreYComplementos(r->Get_Addenda(), r->Get_Complemento(), *m);
    SetCadenaOriginal(*m);
    return m;
}

xml::NodePtr TbrlConstRetSatMapperV2::ConstRetSatToNode(const TbrlConstRetSat& m) {
    // Replaces the tree of the previous call. FComp and the returned node share the new one, so it
    // lives as long as either holder keeps it.
    FComp = NewRetenciones();
    IXMLRetenciones& r = *FComp;
    // Fixed and not taken from the model, so a model read from a 1.0 certificate is still labelled
    // as what this tree is.
    r.Set_Version("2.0");
    r.Set_FolioInt(m.FolioInt());
    r.Set_Sello(m.Sello());
    r.Set_NoCertificado(m.NumCert());
    r.Set_Certificado(m.Cert());
    r.Set_FechaExp(m.FechaExp());
    r.Set_CveRetenc(m.CveRetenc());
    r.Set_DescRetenc(m.DescRetenc());
    r.Set_LugarExpRetenc(m.LugarExpRetenc());
    auto rel = r.Get_CfdiRetenRelacionados();
    rel->Set_TipoRelacion(m.CfdiRetenRelacionados().TipoRelacion());
    rel->Set_UUID(m.CfdiRetenRelacionados().UUID());
    auto e = r.Get_Emisor();
    e->Set_RfcE(m.Emisor().RfcEmisor());
    e->Set_NomDenRazSocE(m.Emisor().NomDenRazSocE());
    // The issuer's CurpE has no place in this tree: a model that carries one is written without
    // it.
    e->Set_RegimenFiscalE(m.Emisor().RegimenFiscalE());
    auto rec = r.Get_Receptor();
    rec->Set_NacionalidadR(m.Receptor().Nacionalidad());
    auto nac = rec->Get_Nacional();
    // National and foreign parts are both filled, with no look at Nacionalidad. The one that does
    // not apply receives the model's empty texts.
    const TbrlNacionalConstRetSat& n = m.Receptor().Nacional();
    nac->Set_RfcR(n.RfcRecep());
    nac->Set_NomDenRazSocR(n.NomDenRazSocR());
    nac->Set_CurpR(n.CurpR());
    nac->Set_DomicilioFiscalR(n.DomicilioFiscalR());
    auto ext = rec->Get_Extranjero();
    ext->Set_NumRegIdTribR(m.Receptor().Extranjero().NumRegIdTrib());
    ext->Set_NomDenRazSocR(m.Receptor().Extranjero().NomDenRazSocR());
    auto p = r.Get_Periodo();
    p->Set_MesIni(m.Periodo().MesIni());
    p->Set_MesFin(m.Periodo().MesFin());
    p->Set_Ejercicio(m.Periodo().Ejerc());
    auto t = r.Get_Totales();
    const TbrlTotalesConstRetSat& tot = m.Totales();
    t->Set_MontoTotOperacion(tot.MontoTotOperacion());
    t->Set_MontoTotGrav(tot.MontoTotGrav());
    t->Set_MontoTotExent(tot.MontoTotExent());
    t->Set_MontoTotRet(tot.MontoTotRet());
    t->Set_UtilidadBimestral(tot.UtilidadBimestral());
    t->Set_ISRCorrespondiente(tot.ISRCorrespondiente());
    // Add appends a new child to the totals node, so the withheld taxes come out in the model's
    // order.
    for (const TbrlImpRetConstRetSat& i : tot.ImpRetenidos()) {
        auto x = t->Add();
        x->Set_BaseRet(i.BaseRet());
        x->Set_ImpuestoRet(i.Impuesto());
        x->Set_MontoRet(i.MontoRet());
        x->Set_TipoPagoRet(i.TipoPagoRet());
    }
    // Complement and addenda are written after the certificate's own fields have been filled.
    EscribeComplementoYAddenda(m, r);
    return FComp;
}

}  // namespace brl
