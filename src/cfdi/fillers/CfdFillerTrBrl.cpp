/*
 * Builds a transfer CFDI from one DOCTOS_TR row and its lines, in one of two passes. FillFromDoc
 * copies the header into members, checks the origin key and then runs PasoFinal if the document's
 * folio is the marker "@LlenadoFinal", or LlenadoCompleto if it is not. The full pass writes
 * relation, receiver, concepts, zero totals and complement; the final pass adds series, folio,
 * date and customs data to concepts already present, matched by position. FClaveSistema becomes
 * part of table, column and procedure names, so the key check has to stay ahead of both passes.
 */
#include "cfdi/fillers/CfdFillerTrBrl.h"

#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/fillers/ComplSatCartaPorteFillerBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/UtilBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

void Lineas(db::SqlLines& s, std::initializer_list<const char*> l) {
    for (const char* x : l) s << x;
}

// Turns a NULL column into an empty string, so callers can compare or test the text without a null
// check of their own.
std::string Texto(const db::Field& f) { return f.IsNull() ? std::string() : f.AsString(); }

}  // namespace

// The comparison is exact: an empty key or "ve" raises. FillFromDoc trims the stored key first, so
// padding alone does not make a good key fail.
void TbrlCfdFillerTr::ValidaClaveSistema(const std::string& ClaveSistema) {
    for (const char* k : {"VE", "PV", "IN", "CM"})
        if (ClaveSistema == k) return;
    throw std::runtime_error("Error en TbrlCfdFillerTr: clave de sistema desconocida: " + ClaveSistema);
}

// Just the exact text "3.3" selects the 3.3 rules; other texts take the 4.0 branches.
// FdtstPedimento and FdtstSisDoctoOrigen get no SQL here, because theirs names the origin system
// and is built during the fill.
TbrlCfdFillerTr::TbrlCfdFillerTr(const std::string& Version) : FVersion33(Version == "3.3") {
    FdtstDoctoTr = std::make_unique<TbrlDADataset>();
    FdtstArtImp = std::make_unique<TbrlDADataset>();
    FdtstPedimento = std::make_unique<TbrlDADataset>();
    FdtstSisDoctoOrigen = std::make_unique<TbrlDADataset>();
    FSpPreferEmpresa = std::make_unique<TbrlDAQuery>();
    Lineas(FdtstDoctoTr->SelectSQL(),
           {"SELECT A.FOLIO, A.CLAVE_SIS, A.DOCTO_ORIGEN_ID, A.FECHA, A.HORA, A.DIR_CLI_ID, A.FECHA_HORA_CREACION,",
            "A.LUGAR_EXPEDICION_ID, A.CLIENTE_ID, A.FECHA_HORA_ULT_MODIF, A.MONEDA_ID,", "A.TIPO_CAMBIO",
            "FROM DOCTOS_TR A", "WHERE A.DOCTO_TR_ID = :DOCTO_TR_ID"});
    // PasoFinal reopens this query and pairs its rows with the concepts by position, so the filter
    // and the order must give both passes the same sequence.
    Lineas(FdtstConceptos->SelectSQL(),
           {"SELECT DOCTO_TR_DET_ID, DOCTO_ORIGEN_DET_ID, CLAVE_ARTICULO, ARTICULO_ID, UNIDADES, PRECIO_UNITARIO_NETO, "
            "POSICION",
            "FROM DOCTOS_TR_DET", "WHERE (DOCTO_TR_ID = :DOCTO_TR_ID) AND (ROL <> 'C')", "ORDER BY POSICION"});
    Lineas(FdtstArtImp->SelectSQL(), {"SELECT ES_IMPORTADO", "FROM ARTICULOS", "WHERE ARTICULO_ID = :ARTICULO_ID"});
    Lineas(FSpPreferEmpresa->SQL(), {"SELECT ELEMENTO_ID, VALOR FROM GET_ELEM_REGISTRY(:V_PADRE_ID, :V_NOMBRE_ELEM)"});
}

// SetTransaction and the destructor both work from this list. A new dataset must be added here
// too, or it is neither bound to the transaction nor closed at the end.
std::vector<TbrlDADataset*> TbrlCfdFillerTr::DatasetsPropios() const {
    return {FdtstDoctoTr.get(), FdtstArtImp.get(), FdtstPedimento.get(), FdtstSisDoctoOrigen.get(),
            static_cast<TbrlDADataset*>(FSpPreferEmpresa.get())};
}

TbrlCfdFillerTr::~TbrlCfdFillerTr() { CierraDatasets(DatasetsPropios()); }

void TbrlCfdFillerTr::SetTransaction(TbrlDATransaction* Value) {
    // Passing the transaction already in use returns at once, so nothing is bound again.
    if (Value == FTransaction) return;
    TbrlCfdFiller::SetTransaction(Value);
    for (TbrlDADataset* d : DatasetsPropios()) Enlaza(*d);
    FComplementos.SetTransaction(Value);
}

void TbrlCfdFillerTr::FillFromDoc(int DoctoId) {
    // -1 stands for no related document yet; AgregaRelacionOrigen replaces it with the first one
    // it finds. The reset keeps an id from an earlier fill out of this one.
    FDoctoIdRelacionado = -1;
    {
        TbrlDADataset& d = *FdtstDoctoTr;
        // Closes the header when the block ends, also when the missing row raises. Later steps use
        // the copies in the members, not this cursor.
        TbrlCierraAlSalir cd{d};
        AbreCon(d, {{"DOCTO_TR_ID", DoctoId}});
        if (d.Eof())
            throw std::runtime_error(std::string("Error en ") + NombreKind() + ": No existe el documento de traslados.");
        FFolio = Texto(d.FieldByName("FOLIO"));
        FFecha = d.FieldByName("FECHA").AsDateTime();
        // A NULL hour becomes TDateTime(0), and the NULL ids below become 0.
        FHora = d.FieldByName("HORA").IsNull() ? TDateTime(0) : d.FieldByName("HORA").AsDateTime();
        FDirCliId = d.FieldByName("DIR_CLI_ID").IsNull() ? 0 : d.FieldByName("DIR_CLI_ID").AsInteger();
        FDoctoOrigenId = d.FieldByName("DOCTO_ORIGEN_ID").IsNull() ? 0 : d.FieldByName("DOCTO_ORIGEN_ID").AsInteger();
        FLugarExpedicionId = d.FieldByName("LUGAR_EXPEDICION_ID").IsNull() ? 0 : d.FieldByName("LUGAR_EXPEDICION_ID").AsInteger();
        FClaveSistema = os::Trim(Texto(d.FieldByName("CLAVE_SIS")));
    }
    ValidaClaveSistema(FClaveSistema);
    if (Comp().Folio() == "@LlenadoFinal")
        PasoFinal(DoctoId);
    else
        LlenadoCompleto(DoctoId);
}

// Tests just for the existence of a type "1" row of additional data for this transfer; its content
// is not read. LlenadoCompleto uses the answer to choose the receiver.
bool TbrlCfdFillerTr::TieneCartaPorte(int DoctoId) {
    TbrlDADataset& a = *FdtstDatosAdicionales;
    TbrlCierraAlSalir ca{a};
    a.Close();
    a.ParamByName("NOM_TABLA").SetAsString("DOCTOS_TR");
    a.ParamByName("ELEM_ID").SetAsInteger(DoctoId);
    a.ParamByName("TIPO_REG").SetAsString("1");
    a.Open();
    return !a.Eof();
}

void TbrlCfdFillerTr::AsignaReceptor(int DirCliId, const std::string& UsoCfdi) {
    // The base call goes first, so that the clearing for 3.3 has the last word on the two foreign
    // residence fields.
    TbrlCfdFiller::AsignaReceptor(DirCliId, UsoCfdi);
    // A 3.3 transfer names no foreign residence.
    if (FVersion33) {
        Comp().Receptor().SetResidenciaFiscal("");
        Comp().Receptor().SetNumRegIdTrib("");
    }
}

void TbrlCfdFillerTr::LlenadoCompleto(int DoctoId) {
    TbrlCompSat& c = Comp();
    if (FVersion33) c.Emisor().DomicilioFiscal().Clear();
    AsignaFechaHora(FFecha, FHora);
    AgregaRelacionOrigen(FDoctoOrigenId);
    // Must precede the receiver: when the issuer is also the receiver, its fiscal address in 4.0
    // is copied from the place of issue set here.
    AsignaLugarExpedicion(FLugarExpedicionId);
    c.SetMoneda("XXX");
    c.SetTipoDeComprobante("T");
    if (!FVersion33) c.SetExportacion("01");
    // The CFDI use codes differ by version: P01 belongs to the 3.3 catalogue and S01 to that of
    // 4.0.
    const std::string uso = FVersion33 ? "P01" : "S01";
    // The issuer is its own receiver when there is a bill of lading, when the origin is "IN" and,
    // in 4.0, when it is "CM". A 3.3 transfer from "CM" without a bill of lading still goes to the
    // client address.
    const bool emisorReceptor = TieneCartaPorte(DoctoId) || FClaveSistema == "IN" || (!FVersion33 && FClaveSistema == "CM");
    if (!emisorReceptor) {
        AsignaReceptor(FDirCliId, uso);
    } else {
        TbrlReceptorCompSat& r = c.Receptor();
        r.SetRfc(c.Emisor().Rfc());
        if (!FVersion33) {
            r.SetNombre(c.Emisor().Nombre());
            // The first regime of the issuer is used. The test for an empty list is needed because
            // front() on an empty container is undefined.
            r.SetRegimenFiscal(c.Emisor().RegimenFiscal().empty() ? std::string() : c.Emisor().RegimenFiscal().front());
            r.SetDomicilioFiscal(c.LugarExpedicion());
        }
        r.SetUsoCFDI(uso);
    }
    c.SetFormaDePago("");
    {
        TbrlDADataset& l = AbreCon(*FdtstConceptos, {{"DOCTO_TR_ID", DoctoId}});
        TbrlCierraAlSalir cl{l};
        for (; !l.Eof(); l.Next()) {
            const int articulo = l.FieldByName("ARTICULO_ID").AsInteger();
            std::string ident = Texto(l.FieldByName("CLAVE_ARTICULO"));
            // The GTIN replaces the article key just when the preference is "S" and a row exists;
            // otherwise the key of the line stays.
            if (LeePreferenciaEmpresa(*FSpPreferEmpresa, "ASIGNAR_GTIN_CONCEP_CFDI") == "S") {
                TbrlDADataset& g = AbreCon(*FdtstClaveArtGTIN, {{"ARTICULO_ID", articulo}});
                if (!g.Eof()) ident = g.FieldByName("CLAVE_ARTICULO").AsString();
                g.Close();
            }
            AgregaConceptoArticulo("", ident, 0, l.FieldByName("PRECIO_UNITARIO_NETO").AsFloat(), articulo, "", "",
                                   l.FieldByName("UNIDADES").AsFloat());
        }
    }
    c.SetSubTotal("0");
    c.SetTotal("0");
    FComplementos.CartaPorte().AgregaComplemento(c, DoctoId, "DOCTOS_TR");
}

// Tells which sales or point-of-sale origins take no relation in 4.0: types "r" and "D" of "VE",
// type "C" of "PV". Case counts, so "R" is related. An origin that is not found gives an empty
// type and so returns false.
bool TbrlCfdFillerTr::OrigenSinRelacion(int DoctoOrigenId) {
    if (FClaveSistema != "VE" && FClaveSistema != "PV") return false;
    TbrlDADataset& d = *FdtstSisDoctoOrigen;
    TbrlCierraAlSalir cd{d};
    d.Close();
    d.SelectSQL().Clear();
    Lineas(d.SelectSQL(), {"SELECT A.TIPO_DOCTO"});
    d.SelectSQL() << (FClaveSistema == "VE" ? "FROM DOCTOS_VE A" : "FROM DOCTOS_PV A");
    d.SelectSQL() << (FClaveSistema == "VE" ? "WHERE A.DOCTO_VE_ID = :DOCTO_ID" : "WHERE A.DOCTO_PV_ID = :DOCTO_ID");
    AbreCon(d, {{"DOCTO_ID", DoctoOrigenId}});
    const std::string tipo = d.Eof() ? std::string() : Texto(d.FieldByName("TIPO_DOCTO"));
    return FClaveSistema == "VE" ? tipo == "r" || tipo == "D" : tipo == "C";
}

void TbrlCfdFillerTr::AgregaRelacionOrigen(int DoctoOrigenId) {
    if (FClaveSistema == "IN") return;
    if (!FVersion33 && (FClaveSistema == "CM" || OrigenSinRelacion(DoctoOrigenId))) return;
    // The key is one of the list ValidaClaveSistema accepts.
    const std::string tabla = "DOCTOS_" + FClaveSistema, id = "DOCTO_" + FClaveSistema + "_ID";
    TbrlDADataset& d = *FDtstCfdiRelacionadosDevoluciones;
    TbrlCierraAlSalir cd{d};
    d.Close();
    d.SelectSQL().Clear();
    d.SelectSQL() << "SELECT A.DOCTO_ID, A.UUID, B.FOLIO, B.MODALIDAD_FACTURACION, B." + id + " AS DOCTO_ID_RELACIONADO"
                  << "FROM USOS_FOLIOS_FISCALES A"
                  << "JOIN " + tabla + " B"
                  << "ON A.DOCTO_ID = B." + id << "WHERE A.DOCTO_ID = :DOCTO_ID"
                  << "AND A.SISTEMA = :SISTEMA";
    // The parameters belong to the text just built, so they are set after it.
    d.ParamByName("DOCTO_ID").SetAsInteger(DoctoOrigenId);
    d.ParamByName("SISTEMA").SetAsString(FClaveSistema);
    d.Open();
    FLstCfdiRelacionados.clear();
    for (; !d.Eof(); d.Next()) {
        const std::string uuid = os::Trim(Texto(d.FieldByName("UUID")));
        // A row with a blank UUID stops the fill, whereas an origin without a row in
        // USOS_FOLIOS_FISCALES passes with nothing related.
        if (uuid.empty()) throw std::runtime_error("La factura que está trasladando aún no está certificada.");
        if (FDoctoIdRelacionado == -1) FDoctoIdRelacionado = d.FieldByName("DOCTO_ID_RELACIONADO").AsInteger();
        if (FVersion33) {
            if (NodoRelacionados33().TipoRelacion().empty()) NodoRelacionados33().SetTipoRelacion("05");
            AgregaCfdiRelacionado(uuid);
        } else {
            FLstCfdiRelacionados.push_back(uuid);
        }
    }
    if (!FVersion33) AgregaCfdiRelacionados("05");
}

// Completes a document filled before: the concepts must already be there, in the order of the
// lines.
void TbrlCfdFillerTr::PasoFinal(int DoctoId) {
    TbrlCompSat& c = Comp();
    AsignaSerieFolio(FFolio);
    AsignaFechaHora(FFecha, FHora);
    // The key is one of the list ValidaClaveSistema accepts.
    FdtstPedimento->Close();
    FdtstPedimento->SelectSQL().Clear();
    FdtstPedimento->SelectSQL() << "SELECT CLAVE, FECHA, ADUANA"
                                << "FROM PEDIMENTOS_RENG_DOCTO_" + FClaveSistema + "(:DOCTO_ORIGEN_DET_ID)"
                                << "WHERE CLAVE <> 'SIN PEDIMENTO'"
                                << "ORDER BY FECHA";
    TbrlDADataset& l = AbreCon(*FdtstConceptos, {{"DOCTO_TR_ID", DoctoId}});
    // The three guards close the datasets on each way out, including an exception halfway through
    // a line.
    TbrlCierraAlSalir cl{l}, ca{*FdtstArtImp}, cp{*FdtstPedimento};
    const std::string fecha = FFecha.Format("yyyy-mm-dd");
    // The index moves with the line in the loop header, so the continue for an article that is not
    // imported keeps the pairing: the third line goes with Get(2). The loop ends at the shorter of
    // the two lists.
    for (int indice = 0; !l.Eof() && indice < c.Conceptos().Count(); l.Next(), ++indice) {
        TbrlConceptoCompSat& concepto = c.Conceptos().Get(indice);
        TbrlDADataset& a = AbreCon(*FdtstArtImp, {{"ARTICULO_ID", l.FieldByName("ARTICULO_ID").AsInteger()}});
        const bool importado = !a.Eof() && Texto(a.FieldByName("ES_IMPORTADO")) == "S";
        a.Close();
        if (!importado) continue;
        const db::Field& origen = l.FieldByName("DOCTO_ORIGEN_DET_ID");
        // A line without an origin line asks for the customs data of id 0.
        TbrlDADataset& p = AbreCon(*FdtstPedimento, {{"DOCTO_ORIGEN_DET_ID", origen.IsNull() ? 0 : origen.AsInteger()}});
        AgregaPedimentos(p, concepto, false, fecha);
        p.Close();
    }
}

}  // namespace brl
