/*
 * Fills a CFDI 3.2 from a receivables document, either a charge or a credit. FillFromDoc copies
 * the header into a TDocto and then takes one of two paths: a short one that writes only the
 * series, folio and date, or LlenadoCompleto, which builds everything else. The long path walks
 * the amount rows to add concepts and accumulate sums in ten-thousandths, lowers them by the
 * advances, derives the taxes, and writes the totals once the sums are final. Type "P" documents
 * are handled apart through FCobroParcial: their taxes come from procedures that split the
 * collected amount. The complements are added last, to a document that already has its totals.
 */
#include "cfdi/fillers/Cfd32FillerCcBrl.h"

#include <cmath>
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/fillers/CfdFillerImpuestosBrl.h"
#include "cfdi/fillers/ComplSatDonatFillerBrl.h"
#include "cfdi/fillers/ComplSatImpLocalFillerBrl.h"
#include "cfdi/fillers/ComplSatIneFillerBrl.h"
#include "cfdi/fillers/ComplSatNotariosFillerBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/UtilBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

// These three readers turn a null into an empty text, 0 or the zero date, so the header can be
// copied without testing each column.
std::string Texto(const db::Field& f) { return f.IsNull() ? std::string() : f.AsString(); }
int Entero(const db::Field& f) { return f.IsNull() ? 0 : f.AsInteger(); }
TDateTime Fecha(const db::Field& f) { return f.IsNull() ? TDateTime(0) : f.AsDateTime(); }

// Returns the dataset it opened; closing first makes the query run again with the new value.
TbrlDADataset& Abre(TbrlDADataset& d, const char* Param, int Valor) {
    d.Close();
    d.ParamByName(Param).SetAsInteger(Valor);
    d.Open();
    return d;
}

// Opens one of the partial-collection procedures of a charge.
TbrlDADataset& AbreLiquidacion(TbrlDADataset& d, int CargoId, TDateTime Corte, double Importe) {
    // The three tax procedures take the same parameters: the charge, the cut-off date and the
    // amount to be split.
    d.Close();
    d.ParamByName("V_CARGO_ID").SetAsInteger(CargoId);
    d.ParamByName("V_FECHA_CORTE").SetAsDateTime(Corte);
    d.ParamByName("V_IMPORTE").SetAsFloat(Importe);
    d.Open();
    return d;
}

}  // namespace

// A copy of the header row, so the dataset can be closed and the rest of the fill does not depend
// on its current record.
struct TbrlCfd32FillerCc::TDocto {
    std::string Naturaleza, Folio, Descripcion, Nombre, NombreAbrev, NumCtaPredial, Tipo, IdInterno, DescConcepXml,
        CondicionPago;
    TDateTime Fecha, Hora;
    int LugarExpedicionId = 0, ClienteId = 0, MonedaId = 0, DirCliId = 0;
    // A document without a rate is treated as being at 1.
    double TipoCambio = 1;
    bool EsCargo() const { return Naturaleza == "C"; }
};

// Only the local tax complement's filler is created here, since each full fill uses it. The others
// are created when a document first needs them.
TbrlCfd32FillerCc::TbrlCfd32FillerCc() : FComplSatImpLocalFiller(std::make_unique<TbrlComplSatImpLocalFiller>("CC")) {
    FNombreClase = "TbrlCfdFillerCc";
    FEtiquetaDescripcion = "nombre del concepto";
    // Creates the dataset and adds its SQL line by line; the member is empty until this has run.
    auto nueva = [](std::unique_ptr<TbrlDADataset>& d, std::initializer_list<const char*> sql) {
        d = std::make_unique<TbrlDADataset>();
        for (const char* l : sql) d->SelectSQL() << l;
    };
    nueva(FdtstDoctoCc,
          {"SELECT A.CONCEPTO_CC_ID, A.NATURALEZA_CONCEPTO, A.FOLIO, A.FECHA, A.HORA, A.LUGAR_EXPEDICION_ID,",
           "  A.CLIENTE_ID, A.TIPO_CAMBIO, A.FECHA_HORA_CREACION, A.FECHA_HORA_ULT_MODIF, A.DESCRIPCION,",
           "  B.NOMBRE, B.NOMBRE_ABREV, B.NUM_CTA_PREDIAL, B.TIPO, B.ID_INTERNO, B.DESC_CONCEP_XML,",
           "  C.NOMBRE AS NOMBRE_CONDICION_PAGO", "FROM DOCTOS_CC A",
           "JOIN CONCEPTOS_CC B ON A.CONCEPTO_CC_ID = B.CONCEPTO_CC_ID",
           "LEFT JOIN CONDICIONES_PAGO C ON A.COND_PAGO_ID = C.COND_PAGO_ID", "WHERE A.DOCTO_CC_ID = :DOCTO_CC_ID"});
    nueva(FdtstDirClientes, {"SELECT DIR_CLI_ID", "FROM DIRS_CLIENTES", "WHERE CLIENTE_ID = :CLIENTE_ID",
                             "  AND ES_DIR_PPAL = 'S'"});
    nueva(FdtstMonedas, {"SELECT MONEDA_ID", "FROM CLIENTES", "WHERE CLIENTE_ID = :CLIENTE_ID"});
    // One row per rate, tax and calculation type, counting positive amounts only. The test for a
    // null TIPO_IVA is needed because in SQL a null compared with '4' is not true and the row
    // would be lost.
    nueva(FdtstTraslados,
          {"SELECT B.PCTJE_IMPUESTO AS TASA, B.ID_INTERNO, C.TIPO_CALC, SUM(B.IMPUESTO) AS IMPUESTO",
           "FROM IMPORTES_DOCTOS_CC A", "LEFT JOIN IMPTOS_PARTIDA_DOCTO_CC(A.IMPTE_DOCTO_CC_ID, '') B",
           "  ON A.IMPTE_DOCTO_CC_ID = B.IMPTE_DOCTO_CC_ID", "JOIN IMPUESTOS C ON B.IMPUESTO_ID = C.IMPUESTO_ID",
           "WHERE A.DOCTO_CC_ID = :DOCTO_CC_ID", "  AND A.IMPORTE > 0", "  AND B.TIPO_IMPUESTO = 'I'",
           "  AND B.ID_INTERNO IN ('V', 'P')", "  AND (C.TIPO_IVA IS NULL OR C.TIPO_IVA <> '4')",
           "GROUP BY B.PCTJE_IMPUESTO, B.ID_INTERNO, C.TIPO_CALC"});
    // As in the transferred tax query, a null TIPO_REG is accepted explicitly so that the
    // comparison does not drop it.
    nueva(FdtstImpuestosLiqFactura,
          {"SELECT TASA, IMPUESTO, TIPO", "FROM IVACC_IVA_PAGO_CARGO(:V_CARGO_ID, :V_FECHA_CORTE, :V_IMPORTE, 'N')",
           "WHERE TIPO_REG IS NULL OR TIPO_REG <> '4'"});
    nueva(FdtstIepsLiqFactura,
          {"SELECT TASA, IMPUESTO", "FROM IMPTOCC_IMPTO_PAGO_CARGO(:V_CARGO_ID, :V_FECHA_CORTE, :V_IMPORTE, 'N', 'P')"});
    nueva(FdtstRetencionesLiqFactura,
          {"SELECT IMPUESTO", "FROM IVACC_IVA_RET_PAGO_CARGO(:V_CARGO_ID, :V_FECHA_CORTE, :V_IMPORTE, 'N')"});
    nueva(FdtstVencimientos,
          {"SELECT COUNT(*) AS NUM_VENC", "FROM VENCIMIENTOS_CARGOS_CC", "WHERE DOCTO_CC_ID = :DOCTO_CC_ID"});
    nueva(FdtstCargoAcr, {"SELECT A.FOLIO, A.FECHA, B.NOMBRE_ABREV AS NOMBRE", "FROM DOCTOS_CC A",
                          "JOIN CONCEPTOS_CC B ON A.CONCEPTO_CC_ID = B.CONCEPTO_CC_ID",
                          "WHERE A.DOCTO_CC_ID = :DOCTO_CC_ACR_ID"});
    nueva(FdtstGetNumPagosCargo,
          {"SELECT NUM_PAGOS", "FROM GET_NUM_PAGOS_CARGO(:V_CARGO_ID, :V_FECHA_CORTE, :V_IGNORAR_CREDITO_ID)"});
    // The fixed order makes the result repeatable: it decides the order of the concepts, which row
    // supplies the RFC first, and which charge is the last one.
    nueva(FdtstImptesDocto, {"SELECT DOCTO_CC_ACR_ID, IMPORTE, IVA_RETENIDO, ISR_RETENIDO, IMPUESTO",
                             "FROM IMPORTES_DOCTOS_CC", "WHERE DOCTO_CC_ID = :DOCTO_CC_ID",
                             "ORDER BY IMPTE_DOCTO_CC_ID"});
}

// The datasets of this class only; those of the parent are in its own list. Binding and closing
// both rely on this one being complete.
std::vector<TbrlDADataset*> TbrlCfd32FillerCc::DatasetsPropios() const {
    return {FdtstDoctoCc.get(), FdtstDirClientes.get(), FdtstMonedas.get(), FdtstTraslados.get(),
            FdtstImpuestosLiqFactura.get(), FdtstIepsLiqFactura.get(), FdtstRetencionesLiqFactura.get(),
            FdtstVencimientos.get(), FdtstCargoAcr.get(), FdtstGetNumPagosCargo.get(), FdtstImptesDocto.get()};
}

// Closes this class's datasets while they still exist; the parent's destructor then closes its
// own.
TbrlCfd32FillerCc::~TbrlCfd32FillerCc() { CierraDatasets(DatasetsPropios()); }

void TbrlCfd32FillerCc::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    TbrlCfd32Filler::SetTransaction(Value);
    for (TbrlDADataset* d : DatasetsPropios()) Enlaza(*d);
    FComplSatImpLocalFiller->SetTransaction(Value);
    // These two may not exist yet. When LlenadoCompleto creates one later, it hands over the
    // current transaction itself.
    if (FComplSatNotariosFiller) FComplSatNotariosFiller->SetTransaction(Value);
    if (FComplSatIneFiller) FComplSatIneFiller->SetTransaction(Value);
}

// Finds a tax marked in the concept's name with an ampersand, as in "Renta &IVA 16%". IVA is
// looked for first, so it wins when both marks appear. Without a mark the result is empty and Tasa
// is 0; with one, a readable rate is required.
std::string TbrlCfd32FillerCc::ImpuestoEnNombre(const std::string& Nombre, double& Tasa) {
    Tasa = 0;
    std::string impuesto;
    if (Nombre.find("&IVA") != std::string::npos || Nombre.find("&Iva") != std::string::npos)
        impuesto = "IVA";
    else if (Nombre.find("&IEPS") != std::string::npos || Nombre.find("&Ieps") != std::string::npos)
        impuesto = "IEPS";
    if (impuesto.empty()) return impuesto;
    const size_t pct = Nombre.find('%');
    // The rate is the text between the last blank before the percent sign and the sign. In "Renta
    // &IVA 16%" the sign is at 13 and the blank at 10, which leaves "16". In "&IVA 16 %" the blank
    // touches the sign, the text is empty and the next check raises.
    const size_t blanco = pct == std::string::npos || pct == 0 ? std::string::npos : Nombre.rfind(' ', pct - 1);
    const std::string texto =
        pct == std::string::npos ? std::string() : Nombre.substr(blanco == std::string::npos ? 0 : blanco + 1,
                                                                 pct - (blanco == std::string::npos ? 0 : blanco + 1));
    if (!ValidaReal(texto, false, 0, 0) || !TextoANumero(texto, Tasa))
        throw std::runtime_error("La tasa del impuesto no ha sido indicada en el nombre del concepto o está incorrecta.");
    // The upper limit is compared with a tolerance, so a rate equal to the maximum is accepted.
    if (ComparaReales(Tasa, MaximoNumero(13, 2), 0.000001) > 0)
        throw std::runtime_error("La tasa del impuesto indicada en el nombre del concepto está fuera del rango permitido.");
    return impuesto;
}

// Each lookup has its own block, so its closing guard ends before the next step starts.
void TbrlCfd32FillerCc::FillFromDoc(int DoctoId) {
    TDocto D;
    {
        TbrlDADataset& q = *FdtstDoctoCc;
        TbrlCierraAlSalir c{q};
        Abre(q, "DOCTO_CC_ID", DoctoId);
        if (q.Eof()) throw std::runtime_error("Error en TbrlCfdFillerCc: No existe el documento de Cuentas por cobrar.");
        D.Naturaleza = Texto(q.FieldByName("NATURALEZA_CONCEPTO"));
        D.Folio = Texto(q.FieldByName("FOLIO"));
        D.Fecha = Fecha(q.FieldByName("FECHA"));
        D.Hora = Fecha(q.FieldByName("HORA"));
        D.LugarExpedicionId = Entero(q.FieldByName("LUGAR_EXPEDICION_ID"));
        D.ClienteId = Entero(q.FieldByName("CLIENTE_ID"));
        D.TipoCambio = q.FieldByName("TIPO_CAMBIO").IsNull() ? 1 : q.FieldByName("TIPO_CAMBIO").AsFloat();
        D.Descripcion = Texto(q.FieldByName("DESCRIPCION"));
        D.Nombre = Texto(q.FieldByName("NOMBRE"));
        D.NombreAbrev = Texto(q.FieldByName("NOMBRE_ABREV"));
        D.NumCtaPredial = Texto(q.FieldByName("NUM_CTA_PREDIAL"));
        D.Tipo = Texto(q.FieldByName("TIPO"));
        D.IdInterno = Texto(q.FieldByName("ID_INTERNO"));
        D.DescConcepXml = Texto(q.FieldByName("DESC_CONCEP_XML"));
        D.CondicionPago = os::Trim(Texto(q.FieldByName("NOMBRE_CONDICION_PAGO")));
    }
    // Set again on each call, so a filler used for several documents does not carry the mode of
    // the previous one.
    FCobroParcial = D.Tipo == "P";
    {
        TbrlDADataset& m = *FdtstMonedas;
        TbrlCierraAlSalir c{m};
        Abre(m, "CLIENTE_ID", D.ClienteId);
        // The currency is the customer's, while the rate is the document's own. A customer without
        // a row gives id 0, and AsignaMoneda raises if no currency has that id.
        D.MonedaId = m.Eof() ? 0 : Entero(m.FieldByName("MONEDA_ID"));
    }
    {
        TbrlDADataset& d = *FdtstDirClientes;
        TbrlCierraAlSalir c{d};
        Abre(d, "CLIENTE_ID", D.ClienteId);
        D.DirCliId = d.Eof() ? 0 : Entero(d.FieldByName("DIR_CLI_ID"));
    }
    // This folio marks a document that is already built: only its series, folio and date are
    // completed, and concepts, taxes and totals stay as they are.
    if (Comp().Folio() == "@LlenadoFinal") {
        AsignaSerieFolio(D.Folio);
        AsignaFecha(D.Hora, D.Fecha);
        return;
    }
    LlenadoCompleto(DoctoId, D);
}

std::string TbrlCfd32FillerCc::DescripcionPorConcepto(const TDocto& D) const {
    // With "A" the document's description follows the concept name, separated by a blank; any
    // other value gives the name alone.
    return D.DescConcepXml == "A" ? D.Nombre + " " + D.Descripcion : D.Nombre;
}

// Writes the reference to the charge that a partial collection pays: its folio, series, date and
// amount. How folio and series are obtained depends on how that charge was invoiced.
void TbrlCfd32FillerCc::AsignaFolioFiscalOrig(int CargoId) {
    TbrlDADataset& q = *FdtstGetInfoCargoCobro;
    TbrlCierraAlSalir c{q};
    Abre(q, "CARGO_ID", CargoId);
    if (q.Eof() || q.FieldByName("DOCTO_ORIGEN_ID").IsNull())
        throw std::runtime_error("No fue posible obtener la información del cargo que está acreditando.");
    TbrlCompSat& comp = Comp();
    const std::string modalidad = Texto(q.FieldByName("MODALIDAD_FACTURACION"));
    const std::string folio = Texto(q.FieldByName("FOLIO"));
    if (modalidad == "CFDI") {
        // An uncertified CFDI is refused, since the reference needs its UUID. The UUID identifies
        // the charge alone, so the series is emptied.
        if (Texto(q.FieldByName("CFDI_CERTIFICADO")) != "S")
            throw std::runtime_error("El cargo que está acreditando es un CFDI y aún no está certificado.");
        comp.SetFolioFiscalOrig(Texto(q.FieldByName("UUID")));
        comp.SetSerieFolioFiscalOrig("");
    } else if (modalidad == "PREIMP") {
        // Here series and number are one text and have to be split; only the number goes to the
        // folio, and the series is written when there is one.
        std::string serie;
        SerieFolio(folio, serie);
        comp.SetFolioFiscalOrig(std::to_string(NumeroFolio(folio)));
        if (!serie.empty()) comp.SetSerieFolioFiscalOrig(serie);
    } else if (modalidad == "CFD" || modalidad == "IMPCBB") {
        // In these modes the series has its own column, so the folio is used whole.
        comp.SetFolioFiscalOrig(folio);
        comp.SetSerieFolioFiscalOrig(Texto(q.FieldByName("SERIE")));
    } else {
        comp.SetFolioFiscalOrig(folio);
    }
    comp.SetFechaFolioFiscalOrig(TextoFechaHora(TbrlCompSatFuncs::GetFechaHoraComp(
        Fecha(q.FieldByName("FECHA_DOCTO")), Fecha(q.FieldByName("FECHA_HORA_CREACION_DOCTO")),
        Fecha(q.FieldByName("FECHA_HORA_ULT_MODIF_DOCTO")))));
    comp.SetMontoFolioFiscalOrig(TextoImporte(0.01, CampoComoReal(q.FieldByName("IMPORTE"))));
}

void TbrlCfd32FillerCc::LlenadoCompleto(int DoctoId, const TDocto& D) {
    TbrlCompSat& c = Comp();
    const bool cargo = D.EsCargo();
    AsignaFecha(D.Hora, D.Fecha);
    // The branch address is filled before the place of issue, which reads it.
    AsignaExpedidoEn(D.LugarExpedicionId);
    AsignaLugarExpedicion32();
    if (cargo) {
        if (!D.CondicionPago.empty()) c.SetCondicionesDePago(D.CondicionPago);
        TbrlDADataset& v = *FdtstVencimientos;
        TbrlCierraAlSalir cv{v};
        Abre(v, "DOCTO_CC_ID", DoctoId);
        // A charge with more than one due date is paid in instalments; with one or none the form
        // of payment is not changed here.
        if (!v.Eof() && v.FieldByName("NUM_VENC").AsInteger() > 1) c.SetFormaDePago("Pago en parcialidades");
    }
    AsignaMoneda(D.MonedaId, D.TipoCambio);
    // Charges are income except those of type "T", and credits are expense except types "T" and
    // "P". Type "T" thus reverses the usual meaning of both sides.
    c.SetTipoDeComprobante((cargo && D.Tipo != "T") || FCobroParcial || (!cargo && D.Tipo == "T") ? "ingreso"
                                                                                                  : "egreso");
    AsignaMetodoDePago(DoctoId, "CC", "DOCTOS_CC");
    AsignaReceptor(D.DirCliId);

    // Sums in ten-thousandths.
    std::int64_t subtotal = 0, traslados = 0, ivaRet = 0, isrRet = 0, total = 0;
    std::string rfc, impuestoNombre;
    double tasaNombre = 0;
    std::int64_t importeNombre = 0;
    int ultimoCargo = 0;
    bool hayTraslado = false, hayRetencion = false;
    {
        TbrlDADataset& r = *FdtstImptesDocto;
        TbrlCierraAlSalir cr{r};
        Abre(r, "DOCTO_CC_ID", DoctoId);
        for (r.First(); !r.Eof(); r.Next()) {
            std::int64_t importe = DiezMilesimos(r.FieldByName("IMPORTE"));
            const int cargoId = Entero(r.FieldByName("DOCTO_CC_ACR_ID"));
            std::string descripcion;
            impuestoNombre.clear();
            importeNombre = 0;
            if (!cargo) {
                // Rows of a credit with no positive amount give no concept and do not enter the
                // sums. Charges have no such filter.
                if (importe <= 0) continue;
                // A credit of another type than "T" describes the charge it applies to: concept,
                // origin, folio and date. If the charge is not found those parts stay empty.
                if (D.Tipo != "T") {
                    TbrlDADataset& a = *FdtstCargoAcr;
                    TbrlCierraAlSalir ca{a};
                    Abre(a, "DOCTO_CC_ACR_ID", cargoId);
                    descripcion = D.NombreAbrev + " de " + (a.Eof() ? std::string() : Texto(a.FieldByName("NOMBRE"))) +
                                  " " + (a.Eof() ? std::string() : DesjustificaFolio(Texto(a.FieldByName("FOLIO")))) +
                                  " " + (a.Eof() ? std::string() : Fecha(a.FieldByName("FECHA")).Format("dd/mmm/yyyy"));
                } else {
                    descripcion = DescripcionPorConcepto(D);
                }
                if (FCobroParcial) {
                    TbrlDADataset& p = *FdtstGetNumPagosCargo;
                    TbrlCierraAlSalir cp{p};
                    p.Close();
                    p.ParamByName("V_CARGO_ID").SetAsInteger(cargoId);
                    p.ParamByName("V_FECHA_CORTE").SetAsDateTime(D.Fecha);
                    p.ParamByName("V_IGNORAR_CREDITO_ID").SetAsInteger(FDoctoOrigId);
                    p.Open();
                    // The number is that of the payment now being made: with two payments found up
                    // to the date, the text is "Parcialidad No. 3". No row counts as none.
                    const int pagos = p.Eof() ? 0 : Entero(p.FieldByName("NUM_PAGOS"));
                    c.SetFormaDePago("Parcialidad No. " + std::to_string(pagos + 1));
                    descripcion += " " + c.FormaDePago() + ": $" +
                                   FormateaNumero(true, 18, 2, DeDiezMilesimos(importe), 2, "N");
                }
            } else {
                impuestoNombre = ImpuestoEnNombre(D.Nombre, tasaNombre);
                // When the name states a tax, the row's amount is that tax and not a sale. A row
                // of 160.00 gives a concept of 0, and the 160.00 is kept apart for the transferred
                // taxes and the total.
                if (!impuestoNombre.empty()) {
                    importeNombre = importe;
                    importe = 0;
                }
                descripcion = D.IdInterno == "a" || !impuestoNombre.empty() ? D.Descripcion : DescripcionPorConcepto(D);
            }
            TbrlConceptoCompSat& k = AgregaConcepto("No aplica", descripcion, DeDiezMilesimos(importe), "", 1);
            // The first row that yields an RFC settles it. The charge's RFC comes first, then the
            // one of the main address, which must exist.
            if (os::Trim(rfc).empty()) {
                rfc = RfcCargo(cargoId);
                if (rfc.empty()) rfc = RfcDireccionPrincipal(D.ClienteId, true);
            }
            const std::int64_t iva = DiezMilesimos(r.FieldByName("IVA_RETENIDO"));
            const std::int64_t isr = DiezMilesimos(r.FieldByName("ISR_RETENIDO"));
            subtotal += importe;
            ivaRet += iva;
            isrRet += isr;
            // A tax stated in the name is part of what the row charges.
            total += DiezMilesimos(r.FieldByName("IMPUESTO")) + importe + importeNombre - iva - isr;
            if (cargo && D.Tipo == "A")
                k.CuentasPredial().Add().SetNumero(
                    TbrlCompSatFuncs::EditaString(D.NumCtaPredial, "número de la cuenta predial"));
            if (FCobroParcial) AsignaFolioFiscalOrig(cargoId);
            ultimoCargo = cargoId;
        }
    }

    Anticipos anticipos;
    if (FDtstAnticipos && D.Tipo == "V") {
        anticipos = AgregaConceptosAnticipos(rfc, D.ClienteId, true);
        // The subtotal drops by the advances' amount and the total by amount plus tax. On 1000.00
        // + 160.00, an advance of 200.00 + 32.00 leaves 800.00 and 928.00.
        subtotal -= anticipos.Importe;
        total -= anticipos.Importe + anticipos.Impuesto;
    }
    // Comes after AsignaReceptor, because it replaces the RFC which that method took from the
    // address. An empty one changes nothing.
    AsignaRfcReceptor(rfc);

    if (FCobroParcial) {
        // At this point the subtotal still holds the collected amount with its taxes inside, and
        // the procedures split that amount. It must be read before the subtotal is made net below.
        const double base = DeDiezMilesimos(subtotal);
        {
            TbrlDADataset& q = AbreLiquidacion(*FdtstImpuestosLiqFactura, ultimoCargo, D.Fecha, base);
            TbrlCierraAlSalir cq{q};
            for (q.First(); !q.Eof(); q.Next()) {
                const std::int64_t i = DiezMilesimos(q.FieldByName("IMPUESTO"));
                AgregaTraslado("IVA", DeDiezMilesimos(i), CampoComoReal(q.FieldByName("TASA")));
                traslados += i;
                hayTraslado = true;
            }
        }
        {
            TbrlDADataset& q = AbreLiquidacion(*FdtstIepsLiqFactura, ultimoCargo, D.Fecha, base);
            TbrlCierraAlSalir cq{q};
            for (q.First(); !q.Eof(); q.Next()) {
                const std::int64_t i = DiezMilesimos(q.FieldByName("IMPUESTO"));
                AgregaTraslado("IEPS", DeDiezMilesimos(i), CampoComoReal(q.FieldByName("TASA")));
                traslados += i;
                hayTraslado = true;
            }
        }
        {
            TbrlDADataset& q = AbreLiquidacion(*FdtstRetencionesLiqFactura, ultimoCargo, D.Fecha, base);
            TbrlCierraAlSalir cq{q};
            for (q.First(); !q.Eof(); q.Next()) {
                const std::int64_t i = DiezMilesimos(q.FieldByName("IMPUESTO"));
                if (i <= 0) continue;
                AgregaRetencion("IVA", DeDiezMilesimos(i));
                ivaRet += i;
                hayRetencion = true;
            }
        }
        // Takes the taxes out of the collected amount. With no withholding, 1160.00 that includes
        // 160.00 of IVA becomes a subtotal of 1000.00.
        subtotal = subtotal - traslados + ivaRet;
        if ((traslados != 0 || ivaRet != 0) && c.Conceptos().Count() > 0) {
            // The concept was added with the taxes still inside, so its price and amount are
            // rewritten to the net figure. The quantity is 1, which is why both take the same
            // text.
            TbrlConceptoCompSat& k = c.Conceptos().Get(0);
            k.SetImporte(TextoImporte(0.01, DeDiezMilesimos(subtotal)));
            k.SetValorUnitario(TextoImporte(0.01, DeDiezMilesimos(subtotal)));
        }
    } else {
        if (ivaRet > 0) {
            AgregaRetencion("IVA", DeDiezMilesimos(ivaRet));
            hayRetencion = true;
        }
        if (isrRet > 0) {
            AgregaRetencion("ISR", DeDiezMilesimos(isrRet));
            hayRetencion = true;
        }
        // The amount set aside from the concept enters here as a transferred tax, at the rate read
        // from the name.
        if (!impuestoNombre.empty()) {
            AgregaTraslado(impuestoNombre, DeDiezMilesimos(importeNombre), tasaNombre);
            traslados += importeNombre;
            hayTraslado = true;
        }
        TbrlDADataset& t = *FdtstTraslados;
        TbrlCierraAlSalir ct{t};
        Abre(t, "DOCTO_CC_ID", DoctoId);
        for (t.First(); !t.Eof(); t.Next()) {
            std::int64_t importe = DiezMilesimos(t.FieldByName("IMPUESTO"));
            double tasa = 0;
            // Only calculation type "P" brings a usable percentage. Otherwise the rate is worked
            // out from the amounts: 53.00 on 1000.00 is 530000 * 100 / 10000000 = 5.3. With a zero
            // subtotal the rate stays 0, which avoids the division.
            if (Texto(t.FieldByName("TIPO_CALC")) == "P")
                tasa = CampoComoReal(t.FieldByName("TASA"));
            else if (subtotal != 0)
                tasa = static_cast<double>(Redondea(static_cast<long double>(importe) * 100.0L / subtotal, 0.01L));
            const bool iva = Texto(t.FieldByName("ID_INTERNO")) == "V";
            // The tax already charged on the advances at this rate is taken off: 160.00 less 32.00
            // leaves 128.00. Only IVA is lowered, and only in type "V" documents.
            if (iva && D.Tipo == "V") importe -= ImpuestoAnticipo(anticipos, tasa);
            // A tax that the advances used up is left out, but one at rate 0 is kept, because its
            // amount is zero by nature and it still has to be declared.
            if (importe <= 0 && ComparaReales(tasa, 0, 0.000001) != 0) continue;
            AgregaTraslado(iva ? "IVA" : "IEPS", DeDiezMilesimos(importe), tasa);
            traslados += importe;
            hayTraslado = true;
        }
    }
    // Each tax total is written only if at least one tax of its kind was added, so a document
    // without taxes does not get a total of 0.00.
    if (hayRetencion) c.Impuestos().SetTotalImpuestosRetenidos(TextoImporte(0.01, DeDiezMilesimos(ivaRet + isrRet)));
    if (hayTraslado) c.Impuestos().SetTotalImpuestosTrasladados(TextoImporte(0.01, DeDiezMilesimos(traslados)));
    c.SetSubTotal(TextoImporte(0.01, DeDiezMilesimos(subtotal)));
    c.SetTotal(TextoImporte(0.01, DeDiezMilesimos(total)));

    TbrlDatosEmpresa& empresa = FContexto.DatosEmpresa();
    const std::string complemento = empresa.Complemento();
    const std::string& v = c.Version();
    // The version is compared as text, so "3.2" passes while "2.0" and "3.0" do not. This
    // complement also requires a charge of type "V".
    if (complemento == "1" && v > "2.0" && v != "3.0" && cargo && D.Tipo == "V") {
        if (!FComplSatDonatFiller) FComplSatDonatFiller = std::make_unique<TbrlComplSatDonatFiller>();
        FComplSatDonatFiller->AgregaComplemento(c, empresa);
    }
    FComplSatImpLocalFiller->AgregaComplemento(c, DoctoId);
    if (complemento == "3" && D.Tipo == "V") {
        // Created on first use and kept for later documents. The transaction is handed over here
        // because SetTransaction could not reach a filler that did not exist yet.
        if (!FComplSatNotariosFiller) {
            FComplSatNotariosFiller = std::make_unique<TbrlComplSatNotariosFiller>();
            FComplSatNotariosFiller->SetTransaction(FTransaction);
        }
        FComplSatNotariosFiller->AgregaComplemento(c, DoctoId, "DOCTOS_CC");
    }
    // Unlike the two complements above, this one does not depend on the company's setting: each
    // type "V" document is passed to its filler.
    if (D.Tipo == "V") {
        if (!FComplSatIneFiller) {
            FComplSatIneFiller = std::make_unique<TbrlComplSatIneFiller>();
            FComplSatIneFiller->SetTransaction(FTransaction);
        }
        FComplSatIneFiller->AgregaComplemento(c, DoctoId, "DOCTOS_CC");
    }
}

}  // namespace brl
