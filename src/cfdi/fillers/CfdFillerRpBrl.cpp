/*
 * Builds a payment-receipt CFDI (type P) from a DOCTOS_RP row, in the 3.3 layout or the 4.0 one.
 * The constructor prepares the SQL, SetTransaction links the datasets to a transaction, and
 * FillFromDoc then does the fill. It copies the receipt's header, sets the general data and the
 * substituted CFDIs, has AsignaReceptorRp work out the receiver, and adds one concept of zero
 * value. The payments complement comes last and is written by a separate filler that is kept
 * between fills.
 */
#include "cfdi/fillers/CfdFillerRpBrl.h"

#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"

namespace brl {

namespace {

// Text made only of blanks comes back empty, so the required-data checks below treat it like a
// missing value.
std::string Recorta(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

}  // namespace

// Any version other than "3.3" gets the 4.0 layout. The 3.3 queries leave out TERCERO_CO_ID,
// CLAVE_REGIMEN_FISCAL and CODIGO_POSTAL, so code that reads those columns must stay behind a test
// of FVersion33.
TbrlCfdFillerRp::TbrlCfdFillerRp(const std::string& Version) : FVersion33(Version == "3.3") {
    if (FVersion33) FNombreClase = "TbrlCfd33Filler";
    auto nueva = [](std::unique_ptr<TbrlDADataset>& d, std::initializer_list<const char*> sql) {
        d = std::make_unique<TbrlDADataset>();
        for (const char* l : sql) d->SelectSQL() << l;
    };
    nueva(FdtstDoctoRp, {FVersion33 ? "SELECT A.FOLIO, A.FECHA, A.HORA, A.FECHA_HORA_CREACION,"
                                    : "SELECT A.FOLIO, A.FECHA, A.HORA, A.TERCERO_CO_ID, A.FECHA_HORA_CREACION,",
                         "A.LUGAR_EXPEDICION_ID, A.CLIENTE_ID, A.FECHA_HORA_ULT_MODIF", "FROM DOCTOS_RP A",
                         "WHERE A.DOCTO_RP_ID = :DOCTO_RP_ID"});
    // The order matters: AsignaReceptorRp reads just the first row, so the receiver comes from the
    // collection with the lowest DOCTO_RP_DET_ID.
    nueva(FdtstDoctoRpDet, {"SELECT *", "FROM DOCTOS_RP_DET", "WHERE DOCTO_RP_ID = :DOCTO_RP_ID",
                            "ORDER BY DOCTO_RP_DET_ID"});
    nueva(FqryListaCargos,
          {"SELECT *", "FROM LISTA_CARGOS_COMPL_PAGOS(:V_COBRO_ID, :V_FECHA, :V_IGNORAR_CREDITO_ID, :V_INCLUIR_XLIB)"});
    nueva(FdtstDirCliRp, {FVersion33 ? "SELECT TAX_ID, PAIS_ID" : "SELECT TAX_ID, PAIS_ID, CLAVE_REGIMEN_FISCAL, CODIGO_POSTAL",
                          "FROM DIRS_CLIENTES", "WHERE CLIENTE_ID = :CLIENTE_ID", "      AND ES_DIR_PPAL = 'S'"});
    nueva(FqryPaisRp, {"SELECT CLAVE_FISCAL", "FROM PAISES", "WHERE PAIS_ID = :PAIS_ID"});
}

TbrlCfdFillerRp::~TbrlCfdFillerRp() {
    // Each Close has its own try, so one failure neither skips the remaining datasets nor lets an
    // exception leave the destructor, which would end the program.
    for (auto* d : {&FdtstDoctoRp, &FdtstDoctoRpDet, &FqryListaCargos, &FdtstDirCliRp, &FqryPaisRp}) {
        try {
            (*d)->Close();
        } catch (...) {
        }
    }
}

void TbrlCfdFillerRp::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    TbrlCfdFiller::SetTransaction(Value);
    for (auto* d : {&FdtstDoctoRp, &FdtstDoctoRpDet, &FqryListaCargos, &FdtstDirCliRp, &FqryPaisRp}) Enlaza(**d);
    // The payments filler exists only after a first full fill; until then there is nothing to pass
    // on, and FillFromDoc hands it the transaction itself.
    if (FComplSatPagosFiller) FComplSatPagosFiller->SetTransaction(Value);
}

// Takes the receiver's RFC and name from the first charge credited by the receipt's first
// collection, not from the customer's record. The customer's main address supplies only the tax
// data, and a receipt with no collection or no credited charge is rejected.
void TbrlCfdFillerRp::AsignaReceptorRp(int ClienteId, TDateTime Fecha, int DoctoId) {
    std::string rfcLeido, nombre;
    {
        TbrlDADataset& det = *FdtstDoctoRpDet;
        TbrlDADataset& lista = *FqryListaCargos;
        TbrlCierraAlSalir c1{det}, c2{lista};
        det.Close();
        det.ParamByName("DOCTO_RP_ID").SetAsInteger(DoctoId);
        det.Open();
        // A receipt without collections has no receiver to take.
        if (det.Eof()) throw std::runtime_error("El recibo de pago no tiene cobros.");
        lista.Close();
        lista.ParamByName("V_COBRO_ID").SetAsInteger(det.FieldByName("DOCTO_CC_ID").AsInteger());
        lista.ParamByName("V_FECHA").SetAsDateTime(Fecha);
        lista.ParamByName("V_IGNORAR_CREDITO_ID").SetAsInteger(-1);
        lista.ParamByName("V_INCLUIR_XLIB").SetAsString("S");
        lista.Open();
        if (lista.Eof()) throw std::runtime_error("El cobro del recibo de pago no acredita ningún cargo.");
        rfcLeido = lista.FieldByName("RFC_RECEPTOR").AsString();
        nombre = lista.FieldByName("NOMBRE_RECEPTOR").AsString();
    }
    FValidadorRfc.SetRfc(rfcLeido);
    if (!FValidadorRfc.RfcValido())
        throw std::runtime_error(std::string("Error en ") + FNombreClase + ", RFC del cliente incorrecto: " + rfcLeido);
    const std::string rfc = FValidadorRfc.RfcEstandarizado();
    TbrlReceptorCompSat& r = Comp().Receptor();
    r.SetRfc(rfc);
    TbrlDADataset& dir = *FdtstDirCliRp;
    TbrlCierraAlSalir cd{dir};
    dir.Close();
    dir.ParamByName("CLIENTE_ID").SetAsInteger(ClienteId);
    dir.Open();
    // Reads the tax id and country from dir, so it must be called while that dataset is still
    // open. Without an address row it looks up country 0 and the tax id is left empty.
    auto residencia = [&]() {
        TbrlDADataset& p = *FqryPaisRp;
        TbrlCierraAlSalir cp{p};
        p.Close();
        p.ParamByName("PAIS_ID").SetAsInteger(dir.Eof() ? 0 : dir.FieldByName("PAIS_ID").AsInteger());
        p.Open();
        r.SetResidenciaFiscal(p.Eof() ? std::string() : p.FieldByName("CLAVE_FISCAL").AsString());
        r.SetNumRegIdTrib(dir.Eof() ? std::string() : dir.FieldByName("TAX_ID").AsString());
    };
    if (FVersion33) {
        r.SetNombre(nombre);
        r.SetUsoCFDI("P01");
        if (rfcLeido == "XEXX010101000") residencia();
        return;
    }
    r.SetUsoCFDI("CP01");
    // Generic RFCs keep the name from the charge and the postal code of the main address.
    // AAA010101AAA is generic here but is not in the test for regime 616 below, so its regime must
    // come from the address row.
    const bool generico = rfc == "AAA010101AAA" || rfc == "XAXX010101000" || rfc == "XEXX010101000";
    if (!generico) {
        AsignaDatosFiscalesReceptor(rfc);
    } else {
        r.SetNombre(TbrlCompSatFuncs::EditaString(nombre, "nombre del cliente"));
        r.SetDomicilioFiscal(dir.Eof() ? std::string() : dir.FieldByName("CODIGO_POSTAL").AsString());
    }
    // In CFDI 4.0 the exact name "PUBLICO EN GENERAL" with this RFC calls for global-invoice
    // information, which a payment receipt does not carry; the final period makes the name differ.
    if (rfc == "XAXX010101000" && Recorta(r.Nombre()) == "PUBLICO EN GENERAL") r.SetNombre("PUBLICO EN GENERAL.");
    const bool publico = rfc == "XAXX010101000" || rfc == "XEXX010101000";
    const std::string regimen =
        publico ? std::string("616") : (dir.Eof() ? std::string() : dir.FieldByName("CLAVE_REGIMEN_FISCAL").AsString());
    if (Recorta(regimen).empty()) throw std::runtime_error("El régimen fiscal del receptor no ha sido indicado. ");
    r.SetRegimenFiscal(regimen);
    // Checked after both branches, so it covers the postal code whichever of them set it.
    if (Recorta(r.DomicilioFiscal()).empty())
        throw std::runtime_error("El código postal del receptor no ha sido indicado.");
    if (rfc == "XEXX010101000") residencia();
}

void TbrlCfdFillerRp::FillFromDoc(int DoctoId) {
    FDoctoIdRelacionado = -1;
    TbrlDADataset& q = *FdtstDoctoRp;
    TbrlCierraAlSalir cq{q};
    q.Close();
    q.ParamByName("DOCTO_RP_ID").SetAsInteger(DoctoId);
    q.Open();
    if (q.Eof())
        throw std::runtime_error(std::string("Error en ") + (FVersion33 ? "TbrlCfd33FillerRp" : "TbrlCfdFillerRp") +
                                 ": No existe el documento de recibo de pago.");
    const std::string folio = q.FieldByName("FOLIO").AsString();
    const TDateTime fecha = q.FieldByName("FECHA").AsDateTime(), hora = q.FieldByName("HORA").AsDateTime();
    // FVersion33 is tested first because the 3.3 query has no TERCERO_CO_ID column to read. Zero
    // means no third party.
    const int tercero = FVersion33 || q.FieldByName("TERCERO_CO_ID").IsNull() ? 0 : q.FieldByName("TERCERO_CO_ID").AsInteger();
    const int lugar = q.FieldByName("LUGAR_EXPEDICION_ID").AsInteger();
    const int cliente = q.FieldByName("CLIENTE_ID").AsInteger();
    q.Close();
    TbrlCompSat& c = Comp();
    // With this marker as folio, only the series, folio, date and time are assigned, and
    // everything else in the document stays as it was.
    if (c.Folio() == "@LlenadoFinal") {
        AsignaSerieFolio(folio);
        AsignaFechaHora(fecha, hora);
        return;
    }
    AsignaFechaHora(fecha, hora);
    AsignaLugarExpedicion(lugar);
    if (FVersion33) c.Emisor().DomicilioFiscal().Clear();
    if (FVersion33) {
        // One relation node: the substituted CFDIs of the receipt.
        CargaSustitucion(DoctoId, "DOCTOS_RP", "1");
        // The node is added only when there are UUIDs, so a receipt that substitutes nothing gets
        // no empty relation. Type 04 is substitution of earlier CFDIs.
        if (!FLstCfdiRelacionados.empty()) {
            if (c.CfdiRelacionados().Count() == 0) c.CfdiRelacionados().Add();
            TbrlCfdiRelacionadosCompSat& n = c.CfdiRelacionados().Get(0);
            n.SetTipoRelacion("04");
            for (const std::string& u : FLstCfdiRelacionados) n.Add().SetUUID(u);
        }
    } else {
        AgregaSustitucion(DoctoId, "RP", "1");
    }
    // A type P document carries no amounts of its own: currency XXX, subtotal and total 0, and no
    // payment method or form. The real figures go in the payments complement.
    c.SetMoneda("XXX");
    c.SetTipoDeComprobante("P");
    c.SetMetodoDePago("");
    c.SetFormaDePago("");
    {
        TbrlDADataset& a = *FdtstDatosAdicionales;
        TbrlCierraAlSalir ca{a};
        a.Close();
        a.ParamByName("NOM_TABLA").SetAsString("DOCTOS_RP");
        a.ParamByName("ELEM_ID").SetAsInteger(DoctoId);
        a.ParamByName("TIPO_REG").SetAsString("2");
        a.Open();
        if (!a.Eof() && !a.FieldByName("DATOS").AsString().empty()) c.SetConfirmacion(a.FieldByName("DATOS").AsString());
    }
    AsignaReceptorRp(cliente, fecha, DoctoId);
    FEsPago = true;
    TbrlConceptoCompSat& k = AgregaConcepto("84111506", "", 0, 0, "Pago", "", "ACT", 1);
    if (FVersion33) k.SetObjetoImp("");
    if (!FVersion33 && tercero != 0) AsignaTercero(k, tercero);
    c.SetSubTotal("0");
    c.SetTotal("0");
    if (!FVersion33) c.SetExportacion("01");
    if (!FComplSatPagosFiller) FComplSatPagosFiller = std::make_unique<TbrlComplSatPagosFiller>("RP");
    // Passed on every fill, since a filler just created missed any earlier SetTransaction call.
    FComplSatPagosFiller->SetTransaction(FTransaction);
    if (!FVersion33) FComplSatPagosFiller->SetLlenadoFinal(true);
    FComplSatPagosFiller->AgregaComplemento(c, DoctoId, FDoctoOrigId);
}

}  // namespace brl
