/*
 * Converts a withholding certificate of schema 1.0 in both directions between its XML and the
 * model TbrlConstRetSat, by way of the retencionpagoV1 binding. Reading parses the text into a
 * binding tree, copies it field by field into a new model, and ends with the addenda, stamp and
 * complements and then the original string. Writing fills a fresh tree from a model and leaves
 * complement and addenda for last. The Aporta methods pass model values to AgregaValor in a fixed
 * order, which has to stay as it is. The period is handled apart from the other fields, because
 * its numbers are checked but travel as text.
 */
#include "cfdi/documents/ConstRetSatMapperV1Brl.h"

namespace brl {

namespace {

using namespace retencionpagoV1;

// The text of a whole-number attribute, checked through the binding's reader.
template <class F>
std::string TextoEntero(TXMLPeriodo& p, const char* Nombre, F Lector) {
    (p.*Lector)();
    // The reader's number is discarded: it is called for the error it raises on bad text.
    // Returning the raw attribute keeps the written form, so a month "03" stays "03" and does not
    // become "3". An absent attribute that the reader accepts gives an empty string.
    return p.GetAttribute(Nombre).value_or(std::string());
}

// A model text written to a whole-number attribute: unchanged once checked.
void EscribeEntero(TXMLPeriodo& p, const char* Nombre, const std::string& Texto) {
    // One leading sign is skipped, and at least one digit must follow. "-5" starts at index 1 and
    // passes; "+" alone also starts at 1, which equals its size, and is refused. Blanks and
    // decimal points are refused too. The length is not limited, so this checks the form and not
    // the range.
    size_t i = !Texto.empty() && (Texto[0] == '-' || Texto[0] == '+') ? 1 : 0;
    bool valido = i < Texto.size();
    for (; i < Texto.size(); ++i)
        if (Texto[i] < '0' || Texto[i] > '9') valido = false;
    // An empty text is reported as a "Null" that cannot be converted, any other bad text as an
    // "OleStr".
    if (!valido) throw xml::EVariantTypeCastError(Texto.empty() ? "Null" : "OleStr", "Integer");
    p.SetAttribute(Nombre, Texto);
}

}  // namespace

std::string TbrlConstRetSatMapperV1::GetSchemaLocations() {
    return SchemaLocationDe("/esquemas/retencionpago/1", "retencionpagov1.xsd");
}

void TbrlConstRetSatMapperV1::AportaComprobante(TbrlConstRetSat& m) {
    for (const std::string* v : {&m.Version(), &m.NumCert(), &m.FolioInt(), &m.FechaExp(), &m.CveRetenc(),
                                 &m.DescRetenc()})
        AgregaValor(*v);
}

// Deliberately empty: the override keeps the base class's contribution out of a 1.0 certificate.
void TbrlConstRetSatMapperV1::AportaCfdiRelacionados(TbrlConstRetSat&) {}

void TbrlConstRetSatMapperV1::AportaEmisor(TbrlConstRetSat& m) {
    AgregaValor(m.Emisor().RfcEmisor());
    AgregaValor(m.Emisor().NomDenRazSocE());
    AgregaValor(m.Emisor().CurpE());
}

void TbrlConstRetSatMapperV1::AportaReceptor(TbrlConstRetSat& m) {
    // National and foreign values are both passed on, whatever Nacionalidad says. The list holds
    // addresses of the model's own strings, so these getters must go on returning references and
    // not temporaries.
    const TbrlReceptorConstRetSat& r = m.Receptor();
    for (const std::string* v : {&r.Nacionalidad(), &r.Nacional().RfcRecep(), &r.Nacional().NomDenRazSocR(),
                                 &r.Nacional().CurpR(), &r.Extranjero().NumRegIdTrib(),
                                 &r.Extranjero().NomDenRazSocR()})
        AgregaValor(*v);
}

void TbrlConstRetSatMapperV1::AportaTotales(TbrlConstRetSat& m) {
    const TbrlTotalesConstRetSat& t = m.Totales();
    for (const std::string* v : {&t.MontoTotOperacion(), &t.MontoTotGrav(), &t.MontoTotExent(), &t.MontoTotRet()})
        AgregaValor(*v);
    // The withheld taxes come after the four totals; moving this call would change the order of
    // the values.
    AportaImpRetenidos(t);
}

std::unique_ptr<TbrlConstRetSat> TbrlConstRetSatMapperV1::XmlToConstRetSat(const std::string& aXmlString) {
    std::shared_ptr<IXMLRetenciones> r = LoadRetenciones(aXmlString);
    auto m = std::make_unique<TbrlConstRetSat>();
    // A plain pointer that does not own the model. Ownership goes to the caller with the return,
    // so the pointer is good only while the caller keeps the model.
    FConstRetSat = m.get();
    m->SetVersion(r->Get_Version());
    m->SetFolioInt(r->Get_FolioInt());
    m->SetSello(r->Get_Sello());
    m->SetNumCert(r->Get_NumCert());
    m->SetCert(r->Get_Cert());
    m->SetFechaExp(r->Get_FechaExp());
    m->SetCveRetenc(r->Get_CveRetenc());
    m->SetDescRetenc(r->Get_DescRetenc());
    auto e = r->Get_Emisor();
    m->Emisor().SetRfcEmisor(e->Get_RFCEmisor());
    m->Emisor().SetNomDenRazSocE(e->Get_NomDenRazSocE());
    m->Emisor().SetCurpE(e->Get_CURPE());
    auto rec = r->Get_Receptor();
    m->Receptor().SetNacionalidad(rec->Get_Nacionalidad());
    auto nac = rec->Get_Nacional();
    m->Receptor().Nacional().SetRfcRecep(nac->Get_RFCRecep());
    m->Receptor().Nacional().SetNomDenRazSocR(nac->Get_NomDenRazSocR());
    m->Receptor().Nacional().SetCurpR(nac->Get_CURPR());
    auto ext = rec->Get_Extranjero();
    m->Receptor().Extranjero().SetNumRegIdTrib(ext->Get_NumRegIdTrib());
    m->Receptor().Extranjero().SetNomDenRazSocR(ext->Get_NomDenRazSocR());
    auto p = r->Get_Periodo();
    m->Periodo().SetMesIni(TextoEntero(*p, "MesIni", &TXMLPeriodo::Get_MesIni));
    m->Periodo().SetMesFin(TextoEntero(*p, "MesFin", &TXMLPeriodo::Get_MesFin));
    m->Periodo().SetEjerc(TextoEntero(*p, "Ejerc", &TXMLPeriodo::Get_Ejerc));
    auto t = r->Get_Totales();
    m->Totales().SetMontoTotOperacion(t->Get_montoTotOperacion());
    m->Totales().SetMontoTotGrav(t->Get_montoTotGrav());
    m->Totales().SetMontoTotExent(t->Get_montoTotExent());
    m->Totales().SetMontoTotRet(t->Get_montoTotRet());
    // The withheld taxes are children of the totals node itself, so its Count gives their number.
    // They are added to the model in document order.
    for (int i = 0; i < t->Count(); ++i) {
        auto x = t->Get_ImpRetenidos(i);
        TbrlImpRetConstRetSat& imp = m->Totales().ImpRetenidos().Add();
        imp.SetBaseRet(x->Get_BaseRet());
        imp.SetImpuesto(x->Get_Impuesto());
        imp.SetMontoRet(x->Get_montoRet());
        imp.SetTipoPagoRet(x->Get_TipoPagoRet());
    }
    // The original string is set last, once the fields, stamp and complements are in the model;
    // anything filled in after it could not be reflected there.
    CargaAddendaTimbreYComplementos(r->Get_Addenda(), r->Get_Complemento(), *m);
    SetCadenaOriginal(*m);
    return m;
}

xml::NodePtr TbrlConstRetSatMapperV1::ConstRetSatToNode(const TbrlConstRetSat& m) {
    // Each call starts a new tree and drops the mapper's hold on the previous one. The returned
    // node shares ownership with FComp, so a caller may keep it beyond the next call.
    FComp = NewRetenciones();
    IXMLRetenciones& r = *FComp;
    r.Set_Version("1.0");
    r.Set_FolioInt(m.FolioInt());
    r.Set_Sello(m.Sello());
    r.Set_NumCert(m.NumCert());
    r.Set_Cert(m.Cert());
    r.Set_FechaExp(m.FechaExp());
    r.Set_CveRetenc(m.CveRetenc());
    r.Set_DescRetenc(m.DescRetenc());
    auto e = r.Get_Emisor();
    e->Set_RFCEmisor(m.Emisor().RfcEmisor());
    e->Set_NomDenRazSocE(m.Emisor().NomDenRazSocE());
    e->Set_CURPE(m.Emisor().CurpE());
    auto rec = r.Get_Receptor();
    rec->Set_Nacionalidad(m.Receptor().Nacionalidad());
    auto nac = rec->Get_Nacional();
    nac->Set_RFCRecep(m.Receptor().Nacional().RfcRecep());
    nac->Set_NomDenRazSocR(m.Receptor().Nacional().NomDenRazSocR());
    nac->Set_CURPR(m.Receptor().Nacional().CurpR());
    auto ext = rec->Get_Extranjero();
    ext->Set_NumRegIdTrib(m.Receptor().Extranjero().NumRegIdTrib());
    ext->Set_NomDenRazSocR(m.Receptor().Extranjero().NomDenRazSocR());
    auto p = r.Get_Periodo();
    // A missing period stops the whole conversion here: an empty month or year raises the
    // conversion error instead of leaving the attribute out.
    EscribeEntero(*p, "MesIni", m.Periodo().MesIni());
    EscribeEntero(*p, "MesFin", m.Periodo().MesFin());
    EscribeEntero(*p, "Ejerc", m.Periodo().Ejerc());
    auto t = r.Get_Totales();
    t->Set_montoTotOperacion(m.Totales().MontoTotOperacion());
    t->Set_montoTotGrav(m.Totales().MontoTotGrav());
    t->Set_montoTotExent(m.Totales().MontoTotExent());
    t->Set_montoTotRet(m.Totales().MontoTotRet());
    for (const TbrlImpRetConstRetSat& i : m.Totales().ImpRetenidos()) {
        auto x = t->Add();
        x->Set_BaseRet(i.BaseRet());
        x->Set_Impuesto(i.Impuesto());
        x->Set_montoRet(i.MontoRet());
        x->Set_TipoPagoRet(i.TipoPagoRet());
    }
    EscribeComplementoYAddenda(m, r);
    return FComp;
}

}  // namespace brl
