/*
 * Fills a CFDI 3.2 document from one sales document (DOCTOS_VE) or one point-of-sale document
 * (DOCTOS_PV). The shared base builds its SQL from the table key and supplies the steps for
 * header, detail concepts, customs entries and transferred taxes; the two kinds add their own
 * queries and decide the order. FillFromDoc loads the header first, because the flags it sets on
 * IEPS steer prices, totals and tax lines later on. A document whose folio holds the marker
 * "@LlenadoFinal" gets only a short closing pass, which builds on the concepts already in it.
 * Amounts are summed as 64-bit integers and turned back to double only for output.
 */
#include "cfdi/fillers/Cfd32FillerVeBrl.h"

#include <cmath>
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/fillers/CfdFillerImpuestosBrl.h"
#include "cfdi/fillers/ComplSatAcreditamientoIepsFillerBrl.h"
#include "cfdi/fillers/ComplSatComercioExtFillerBrl.h"
#include "cfdi/fillers/ComplSatDonatFillerBrl.h"
#include "cfdi/fillers/ComplSatFillerBaseBrl.h"
#include "cfdi/fillers/ComplSatIeduFillerBrl.h"
#include "cfdi/fillers/ComplSatImpLocalFillerBrl.h"
#include "cfdi/fillers/ComplSatIneFillerBrl.h"
#include "cfdi/fillers/ComplSatNotariosFillerBrl.h"
#include "cfdi/fillers/ComplSatServParcialesConstFillerBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/UtilBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

// A null column reads as empty text, so the comparisons with "S", "P" and the like need no null
// check of their own.
std::string Texto(const db::Field& f) { return f.IsNull() ? std::string() : f.AsString(); }
// A null id reads as 0, which the code below treats as "none".
int Entero(const db::Field& f) { return f.IsNull() ? 0 : f.AsInteger(); }
// Margin handed to ComparaReales when a quantity, a rate or a net sale is tested against zero;
// these are doubles, so an exact comparison would be fragile.
constexpr double kTolerancia = 0.000001;

}  // namespace

// ---- shared steps of sales and point of sale

TbrlCfd32FillerDoctos::TbrlCfd32FillerDoctos(const std::string& Clave)
    : FClave(Clave),
      FComplSatImpLocalFiller(std::make_unique<TbrlComplSatImpLocalFiller>(Clave)) {
    auto ds = [] { return std::make_unique<TbrlDADataset>(); };
    FdtstDocto = ds();
    FdtstImptesDocto = ds();
    FdtstConceptosDoc = ds();
    FdtstArtImp = ds();
    FdtstPedimento = ds();
    FdtstTraslados = ds();
    FdtstImptesDoctoIepsIncl = ds();
    FdtstImptesPartidaIepsIncl = ds();
    FSpPreferEmpresa = std::make_unique<TbrlDAQuery>();
    FqryExisteIeps = std::make_unique<TbrlDAQuery>();
    // Clave is "VE" or "PV" (the kinds' constructors), never outside input.
    const std::string c = Clave;
    // The alias DETALLE_ID hides the different key names of the two detail tables, so the shared
    // code reads both alike. Rows with ROL 'C' are left out, and by SQL's null logic so are rows
    // with a null ROL. The order by POSICION matters beyond looks: PasoFinal pairs rows with
    // concepts by their place in this list.
    FdtstConceptosDoc->SelectSQL() << "SELECT DOCTO_" + c + "_DET_ID AS DETALLE_ID, CLAVE_ARTICULO, ARTICULO_ID, UNIDADES,"
                                   << "PRECIO_UNITARIO, POSICION, NOTAS"
                                   << "FROM DOCTOS_" + c + "_DET"
                                   << "WHERE (DOCTO_" + c + "_ID = :DOCTO_ID) AND (ROL <> 'C')"
                                   << "ORDER BY POSICION";
    FdtstArtImp->SelectSQL() << "SELECT ES_IMPORTADO"
                             << "FROM ARTICULOS"
                             << "WHERE ARTICULO_ID = :ARTICULO_ID";
    FdtstPedimento->SelectSQL() << "SELECT CLAVE, FECHA, ADUANA"
                                << "FROM PEDIMENTOS_RENG_DOCTO_" + c + " (:DETALLE_ID)"
                                << "WHERE CLAVE <> 'SIN PEDIMENTO'"
                                << "ORDER BY FECHA";
    // One row per kind of tax, rate and calculation type: two taxes of the same kind at 16, with
    // 16.00 on 100.00 and 8.00 on 50.00, come out as 24.00 on 150.00. The explicit IS NULL keeps
    // taxes without a TIPO_IVA, which the <> '4' test alone would drop.
    FdtstTraslados->SelectSQL() << "SELECT C.ID_INTERNO, B.PCTJE_IMPUESTO AS TASA, B.TIPO_CALC,"
                                << "SUM(A.IMPORTE_IMPUESTO) AS IMPORTE_IMPUESTO, SUM(A.VENTA_NETA) AS VENTA_NETA"
                                << "FROM IMPUESTOS_DOCTOS_" + c + " A"
                                << "JOIN IMPUESTOS B ON A.IMPUESTO_ID = B.IMPUESTO_ID"
                                << "JOIN TIPOS_IMPUESTOS C ON B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID"
                                << "WHERE A.DOCTO_" + c + "_ID = :DOCTO_ID"
                                << "  AND C.TIPO = 'I'"
                                << "  AND C.ID_INTERNO IN ('V', 'P')"
                                << "  AND (B.TIPO_IVA IS NULL OR B.TIPO_IVA <> '4')"
                                << "GROUP BY C.ID_INTERNO, B.PCTJE_IMPUESTO, B.TIPO_CALC";
    // This and the next query are opened only while FIepsIncluido is set; they give the totals and
    // the row price with the IEPS inside the price.
    FdtstImptesDoctoIepsIncl->SelectSQL() << "SELECT SUBTOTAL, DSCTO_ARTS, DSCTO_EXTRA_IMPORTE, TOTAL_IMPUESTOS"
                                          << "FROM CALC_TOTALES_DOCTO_" + c + "_IEPS_INCL(:DOCTO_ID)";
    FdtstImptesPartidaIepsIncl->SelectSQL() << "SELECT PRECIO_UNITARIO, IMPORTE_IEPS"
                                            << "FROM INTEGRA_IEPS_PARTIDA_" + c + "(:DETALLE_ID)";
    FSpPreferEmpresa->SQL() << "SELECT ELEMENTO_ID, VALOR FROM GET_ELEM_REGISTRY(:V_PADRE_ID, :V_NOMBRE_ELEM)";
    // An ungrouped COUNT returns one row even when nothing matches, which is why LeeEncabezado
    // reads NUM_IEPS without testing for the end of the data.
    FqryExisteIeps->SQL() << "SELECT COUNT(*) AS NUM_IEPS"
                          << "FROM IMPUESTOS_DOCTOS_" + c + " A"
                          << "JOIN IMPUESTOS B ON A.IMPUESTO_ID = B.IMPUESTO_ID"
                          << "JOIN TIPOS_IMPUESTOS C ON B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID"
                          << "WHERE A.DOCTO_" + c + "_ID = :DOCTO_ID"
                          << "AND C.ID_INTERNO = 'P'";
}

// The one list used both to close the datasets and to bind them to a transaction. A dataset added
// to the class has to be added here too, or it gets neither.
std::vector<TbrlDADataset*> TbrlCfd32FillerDoctos::DatasetsDoctos() const {
    return {FdtstDocto.get(), FdtstImptesDocto.get(), FdtstConceptosDoc.get(), FdtstArtImp.get(), FdtstPedimento.get(),
            FdtstTraslados.get(), FdtstImptesDoctoIepsIncl.get(), FdtstImptesPartidaIepsIncl.get(),
            static_cast<TbrlDADataset*>(FSpPreferEmpresa.get()), static_cast<TbrlDADataset*>(FqryExisteIeps.get())};
}

// The body runs before the unique_ptr members are destroyed, so the pointers in the list are still
// valid. The derived destructors have closed their own datasets by then.
TbrlCfd32FillerDoctos::~TbrlCfd32FillerDoctos() { CierraDatasets(DatasetsDoctos()); }

void TbrlCfd32FillerDoctos::SetTransaction(TbrlDATransaction* Value) {
    // The comparison comes before the base call so that it still sees the previous transaction;
    // the derived classes repeat the test for the same reason before calling this method.
    if (Value == FTransaction) return;
    TbrlCfd32Filler::SetTransaction(Value);
    for (TbrlDADataset* d : DatasetsDoctos()) Enlaza(*d);
    FComplSatImpLocalFiller->SetTransaction(Value);
}

// Closes, sets one integer parameter and opens again, so the same dataset can be reused for row
// after row. The dataset is left open: the caller closes it, by hand or with a guard.
TbrlDADataset& TbrlCfd32FillerDoctos::Abre(TbrlDADataset& d, const char* Param, int Valor) {
    d.Close();
    d.ParamByName(Param).SetAsInteger(Valor);
    d.Open();
    return d;
}

// Walks the registry in two steps: the element "PreferenciasEmpresa" under parent 0 gives an id,
// and the wanted name is then looked up under that id. A missing group, a missing element and a
// null value all give empty text, so callers can't tell them apart.
std::string TbrlCfd32FillerDoctos::LeePreferencia(const std::string& Nombre) {
    TbrlDAQuery& q = *FSpPreferEmpresa;
    TbrlCierraAlSalir c{q};
    q.Close();
    q.ParamByName("V_PADRE_ID").SetAsInteger(0);
    q.ParamByName("V_NOMBRE_ELEM").SetAsString("PreferenciasEmpresa");
    q.Open();
    if (q.Eof() || q.FieldByName("ELEMENTO_ID").IsNull()) return std::string();
    // The id is copied out before the query is closed, because the same query object runs the
    // second lookup.
    const int elemento = q.FieldByName("ELEMENTO_ID").AsInteger();
    q.Close();
    q.ParamByName("V_PADRE_ID").SetAsInteger(elemento);
    q.ParamByName("V_NOMBRE_ELEM").SetAsString(Nombre);
    q.Open();
    return q.Eof() ? std::string() : Texto(q.FieldByName("VALOR"));
}

// Needs FdtstDocto open on the document's row, and reads only columns that both kinds select. It
// sets the header fields and the two IEPS flags that the later steps rely on. A null HORA becomes
// 0 and a null exchange rate becomes 1, so a document without a rate is taken at par.
void TbrlCfd32FillerDoctos::LeeEncabezado(int DoctoId) {
    TbrlDADataset& d = *FdtstDocto;
    FTipoDocto = Texto(d.FieldByName("TIPO_DOCTO"));
    FFolioDocto = Texto(d.FieldByName("FOLIO"));
    FFecha = d.FieldByName("FECHA").AsDateTime();
    FHora = d.FieldByName("HORA").IsNull() ? TDateTime(0) : d.FieldByName("HORA").AsDateTime();
    FDirCliId = Entero(d.FieldByName("DIR_CLI_ID"));
    FMonedaId = Entero(d.FieldByName("MONEDA_ID"));
    FTipoCambio = d.FieldByName("TIPO_CAMBIO").IsNull() ? 1 : d.FieldByName("TIPO_CAMBIO").AsFloat();
    FClienteId = Entero(d.FieldByName("CLIENTE_ID"));
    FLugarExpedicionId = Entero(d.FieldByName("LUGAR_EXPEDICION_ID"));
    {
        TbrlDADataset& c = Abre(*FdtstCliente, "CLIENTE_ID", FClienteId);
        // A customer that isn't found counts as not subject to IEPS.
        FSujetoIeps = !c.Eof() && Texto(c.FieldByName("SUJETO_IEPS")) == "S";
        c.Close();
    }
    // Cleared on every call, since the filler may be used for several documents. It turns true
    // only when the customer is not subject to IEPS and the document has at least one tax row of
    // kind 'P'. Such a tax goes inside the prices, and AgregaTraslados then leaves it out of the
    // tax lines, so it is not shown twice.
    FIepsIncluido = false;
    if (!FSujetoIeps) {
        TbrlDAQuery& q = *FqryExisteIeps;
        Abre(q, "DOCTO_ID", DoctoId);
        FIepsIncluido = q.FieldByName("NUM_IEPS").AsInteger() > 0;
        q.Close();
    }
}

// Adds one concept per detail row and calls Cada for each with the concept, the row's id and the
// article's id. While Pendiente is true, the first row that carries IEPS absorbs the difference D
// in its price. The result tells whether D is still unplaced. As a template defined here, it can
// be instantiated only by callers in this source unless they see the definition.
template <class F>
bool TbrlCfd32FillerDoctos::AgregaConceptosDetalle(int DoctoId, bool SaltaSinUnidades, double D, bool Pendiente,
                                                    F&& Cada) {
    TbrlDADataset& det = *FdtstConceptosDoc;
    TbrlCierraAlSalir cd{det};
    Abre(det, "DOCTO_ID", DoctoId);
    for (det.First(); !det.Eof(); det.Next()) {
        const double cantidad = CampoComoReal(det.FieldByName("UNIDADES"));
        // Written as a negated test so that zero, negative and NaN quantities are all skipped.
        // PasoFinal applies the same test to returns; if one changes, the other must follow, or
        // customs data lands on the wrong concept.
        if (SaltaSinUnidades && !(cantidad > 0)) continue;
        const int detalleId = det.FieldByName("DETALLE_ID").AsInteger();
        const int articuloId = Entero(det.FieldByName("ARTICULO_ID"));
        double precio = CampoComoReal(det.FieldByName("PRECIO_UNITARIO"));
        bool conIeps = false;
        // The integrated price replaces the row's own price. If the procedure gives no row, the
        // original price stays and the row can't take the difference.
        if (FIepsIncluido) {
            TbrlDADataset& p = *FdtstImptesPartidaIepsIncl;
            TbrlCierraAlSalir cp{p};
            Abre(p, "DETALLE_ID", detalleId);
            if (!p.Eof()) {
                precio = CampoComoReal(p.FieldByName("PRECIO_UNITARIO"));
                conIeps = CampoComoReal(p.FieldByName("IMPORTE_IEPS")) > 0;
            }
        }
        std::string clave = Texto(det.FieldByName("CLAVE_ARTICULO"));
        // With the preference at "S" the article's GTIN key replaces the row's key, but only when
        // one exists and isn't empty; otherwise the row keeps its own key.
        if (LeePreferencia("ASIGNAR_GTIN_CONCEP_CFDI") == "S") {
            TbrlDADataset& g = *FdtstClaveArtGTIN;
            TbrlCierraAlSalir cg{g};
            Abre(g, "ARTICULO_ID", articuloId);
            if (!g.Eof() && !Texto(g.FieldByName("CLAVE_ARTICULO")).empty()) clave = Texto(g.FieldByName("CLAVE_ARTICULO"));
        }
        // Only one row takes the difference. With D = 0.06 and the first IEPS row at 3 units of
        // 10.00, the price becomes 10.00 + 0.06 / 3 = 10.02, and the rows after it keep theirs
        // because Pendiente is now false.
        if (Pendiente && conIeps) {
            // The difference is spread over the row's units: none to spread over fails.
            if (ComparaReales(cantidad, 0, kTolerancia) == 0)
                throw std::runtime_error("Error en TbrlCfdFiller" + std::string(FClave == "VE" ? "Ve" : "Pv") +
                                         ": No se puede repartir la diferencia del IEPS en una partida de cantidad "
                                         "cero (artículo " + clave + ").");
            precio += D / cantidad;
            Pendiente = false;
        }
        TbrlConceptoCompSat& k = AgregaConceptoArticulo("", articuloId, precio, clave, cantidad);
        const std::string notas = os::Trim(LeeCampoAnsi(det.FieldByName("NOTAS")));
        // Notes go on a new line under the article's description, and the joined text passes
        // through EditaString as a whole. Notes made only of blanks are trimmed away and add
        // nothing.
        if (!notas.empty()) k.SetDescripcion(TbrlCompSatFuncs::EditaString(k.Descripcion() + "\r\n" + notas, "Notas de la partida"));
        // Called last, so that the callback finds the concept with its final price and
        // description.
        Cada(k, detalleId, articuloId);
    }
    return Pendiente;
}

// Overwrites the four amounts with those that have IEPS inside the price. When the procedure
// returns no row the caller's values stay as they were, so they must be filled in beforehand.
void TbrlCfd32FillerDoctos::LeeTotalesIepsIncluido(int DoctoId, std::int64_t& Subtotal, std::int64_t& DsctoArts,
                                                   std::int64_t& DsctoExtra, std::int64_t& Impuestos) {
    TbrlDADataset& i = *FdtstImptesDoctoIepsIncl;
    TbrlCierraAlSalir ci{i};
    Abre(i, "DOCTO_ID", DoctoId);
    if (i.Eof()) return;
    Subtotal = DiezMilesimos(i.FieldByName("SUBTOTAL"));
    DsctoArts = DiezMilesimos(i.FieldByName("DSCTO_ARTS"));
    DsctoExtra = DiezMilesimos(i.FieldByName("DSCTO_EXTRA_IMPORTE"));
    Impuestos = DiezMilesimos(i.FieldByName("TOTAL_IMPUESTOS"));
}

// Adds one customs entry to the concept for each row of the procedure, oldest first, and only for
// an article marked as imported. Point of sale calls it while the concepts are being built, sales
// only in the closing pass.
void TbrlCfd32FillerDoctos::AgregaPedimentos(TbrlConceptoCompSat& Concepto, int DetalleId, int ArticuloId) {
    TbrlDADataset& a = *FdtstArtImp;
    TbrlCierraAlSalir ca{a};
    Abre(a, "ARTICULO_ID", ArticuloId);
    if (a.Eof() || Texto(a.FieldByName("ES_IMPORTADO")) != "S") return;
    TbrlDADataset& p = *FdtstPedimento;
    TbrlCierraAlSalir cp{p};
    Abre(p, "DETALLE_ID", DetalleId);
    for (p.First(); !p.Eof(); p.Next()) {
        TbrlPedimentoCompSat& i = Concepto.InformacionAduanera().Add();
        i.SetNumero(TbrlCompSatFuncs::EditaString(Texto(p.FieldByName("CLAVE")), "clave de la aduana"));
        i.SetFecha(p.FieldByName("FECHA").AsDateTime().Format("yyyy-mm-dd"));
        i.SetAduana(TbrlCompSatFuncs::EditaString(Texto(p.FieldByName("ADUANA")), "aduana"));
    }
}

// Writes the transferred taxes and adds the amounts written to Suma, which the caller must start
// at zero. Descuenta returns, for a given rate, how much IVA to take off that line. The result is
// true when at least one line was written, even if the sum is zero, so callers can tell "no taxes"
// from "taxes of zero".
template <class F>
bool TbrlCfd32FillerDoctos::AgregaTraslados(int DoctoId, bool DescartaCeros, std::int64_t& Suma, F&& Descuenta) {
    bool alguno = false;
    TbrlDADataset& t = *FdtstTraslados;
    TbrlCierraAlSalir ct{t};
    Abre(t, "DOCTO_ID", DoctoId);
    for (t.First(); !t.Eof(); t.Next()) {
        const std::string id = Texto(t.FieldByName("ID_INTERNO"));
        // For a customer not subject to IEPS the tax is already inside the prices of the concepts.
        if (id == "P" && !FSujetoIeps) continue;
        std::int64_t importe = DiezMilesimos(t.FieldByName("IMPORTE_IMPUESTO"));
        const double venta = CampoComoReal(t.FieldByName("VENTA_NETA"));
        double tasa = 0;
        // Type 'P' carries its percentage in the tax table. For other types the rate is worked out
        // from the amounts: a tax of 10.00 on a net sale of 30.00 gives 33.33. With a net sale of
        // zero the rate stays 0, which avoids the division.
        if (Texto(t.FieldByName("TIPO_CALC")) == "P")
            tasa = CampoComoReal(t.FieldByName("TASA"));
        else if (ComparaReales(venta, 0, kTolerancia) != 0)
            tasa = static_cast<double>(Redondea(DeDiezMilesimos(importe) * 100.0 / venta, 0.01L));
        // The query lets through only 'V' and 'P', so whatever isn't 'V' is IEPS.
        const std::string nombre = id == "V" ? "IVA" : "IEPS";
        // The deduction comes before the zero test below, so a line used up by it can be dropped
        // there.
        if (id == "V") importe -= Descuenta(tasa);
        // A line at a real rate with nothing left is dropped, but one at rate 0 is kept: its
        // amount is naturally zero and the rate itself has to be stated.
        if (DescartaCeros && importe <= 0 && ComparaReales(tasa, 0, kTolerancia) != 0) continue;
        AgregaTraslado(nombre, DeDiezMilesimos(importe), tasa);
        // Summed after the skips, so the total equals the sum of the lines written.
        Suma += importe;
        alguno = true;
    }
    return alguno;
}

// ---- sales

TbrlCfd32FillerVe::TbrlCfd32FillerVe() : TbrlCfd32FillerDoctos("VE") {
    FNombreClase = "TbrlCfdFillerVe";
    auto ds = [] { return std::make_unique<TbrlDADataset>(); };
    FdtstRetenciones = ds();
    FdtstVencimientos = ds();
    FdtstDoctosRelacionadosVe = ds();
    FdtstDoctosRelacionadosDevAb = ds();
    FqryGetRfcDoctoRelacionado = std::make_unique<TbrlDAQuery>();
    FqryGetRfcDirCli = std::make_unique<TbrlDAQuery>();
    // The parameter is called DOCTO_VE_ID here, unlike the DOCTO_ID of the other queries, and
    // FillFromDoc has to use that name. The left join keeps documents that have no payment
    // condition.
    FdtstDocto->SelectSQL() << "SELECT A.TIPO_DOCTO, A.FOLIO, A.FECHA, A.HORA, A.DIR_CLI_ID, A.FECHA_HORA_CREACION,"
                            << "A.ALMACEN_ID, A.LUGAR_EXPEDICION_ID, A.MONEDA_ID, A.TIPO_CAMBIO, A.CLIENTE_ID,"
                            << "A.FECHA_HORA_ULT_MODIF, A.ORDEN_COMPRA, A.SUBTIPO_DOCTO,"
                            << "B.NOMBRE AS NOMBRE_CONDICION_PAGO"
                            << "FROM DOCTOS_VE A"
                            << "LEFT JOIN CONDICIONES_PAGO B ON A.COND_PAGO_ID = B.COND_PAGO_ID"
                            << "WHERE A.DOCTO_VE_ID = :DOCTO_VE_ID";
    FdtstImptesDocto->SelectSQL() << "SELECT SUBTOTAL, DSCTO_ARTS, DSCTO_EXTRA_IMPORTE, FLETES, OTROS_CARGOS,"
                                  << "TOTAL_IMPUESTOS, TOTAL_RETENCIONES, TOTAL_A_PAGAR"
                                  << "FROM CALC_TOTALES_DOCTO_VE (:DOCTO_ID, 'S')";
    // Only the kinds 'I' and 'S' are let through, which is what allows LlenadoCompleto to label
    // everything other than 'I' as ISR.
    FdtstRetenciones->SelectSQL() << "SELECT C.ID_INTERNO, SUM(A.IMPORTE_IMPUESTO) AS IMPORTE_IMPUESTO"
                                  << "FROM IMPUESTOS_DOCTOS_VE A"
                                  << "JOIN IMPUESTOS B ON A.IMPUESTO_ID = B.IMPUESTO_ID"
                                  << "JOIN TIPOS_IMPUESTOS C ON B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID"
                                  << "WHERE A.DOCTO_VE_ID = :DOCTO_ID"
                                  << "  AND C.TIPO = 'R'"
                                  << "  AND C.ID_INTERNO IN ('I', 'S')"
                                  << "GROUP BY C.ID_INTERNO";
    FdtstVencimientos->SelectSQL() << "SELECT COUNT(*) AS NUM_VENC"
                                   << "FROM VENCIMIENTOS_CARGOS_VE"
                                   << "WHERE DOCTO_VE_ID = :DOCTO_ID";
    FdtstDoctosRelacionadosVe->SelectSQL() << "SELECT A.DOCTO_VE_ID"
                                           << "FROM DOCTOS_VE A"
                                           << "WHERE A.DOCTO_VE_ID IN (SELECT DOCTO_VE_FTE_ID FROM DOCTOS_VE_LIGAS"
                                           << "                        WHERE DOCTO_VE_DEST_ID = :DOCTO_ID)";
    FdtstDoctosRelacionadosDevAb->SelectSQL() << "SELECT DOCTO_VE_ID"
                                              << "FROM DOCTOS_VE"
                                              << "WHERE FOLIO = :FOLIO";
    FqryGetRfcDoctoRelacionado->SQL() << "SELECT B.RFC"
                                      << "FROM USOS_FOLIOS_FISCALES A"
                                      << "JOIN REPOSITORIO_CFDI B ON (A.CFDI_ID = B.CFDI_ID)"
                                      << "WHERE A.SISTEMA = :CLAVE_SIS"
                                      << "      AND A.DOCTO_ID = :DOCTO_ID";
    FqryGetRfcDirCli->SQL() << "SELECT B.RFC_CURP"
                            << "FROM DOCTOS_VE A"
                            << "JOIN DIRS_CLIENTES B ON (A.DIR_CLI_ID = B.DIR_CLI_ID)"
                            << "WHERE A.DOCTO_VE_ID = :DOCTO_ID";
}

// Holds just what this class adds; the base closes and binds its own list.
std::vector<TbrlDADataset*> TbrlCfd32FillerVe::DatasetsPropios() const {
    return {FdtstRetenciones.get(), FdtstVencimientos.get(), FdtstDoctosRelacionadosVe.get(),
            FdtstDoctosRelacionadosDevAb.get(), static_cast<TbrlDADataset*>(FqryGetRfcDoctoRelacionado.get()),
            static_cast<TbrlDADataset*>(FqryGetRfcDirCli.get())};
}

TbrlCfd32FillerVe::~TbrlCfd32FillerVe() { CierraDatasets(DatasetsPropios()); }

void TbrlCfd32FillerVe::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    TbrlCfd32FillerDoctos::SetTransaction(Value);
    for (TbrlDADataset* d : DatasetsPropios()) Enlaza(*d);
    // Complement fillers are created on first use, so some pointers may still be null here. Those
    // that exist are moved to the new transaction; the others receive FTransaction when they are
    // created.
    for (TbrlComplSatFillerBase* f :
         {static_cast<TbrlComplSatFillerBase*>(FComplSatIeduFiller.get()),
          static_cast<TbrlComplSatFillerBase*>(FComplSatNotariosFiller.get()),
          static_cast<TbrlComplSatFillerBase*>(FComplSatServParcialesConstFiller.get()),
          static_cast<TbrlComplSatFillerBase*>(FComplSatAcreditamientoIEPSFiller.get()),
          static_cast<TbrlComplSatFillerBase*>(FComplSatIneFiller.get()),
          static_cast<TbrlComplSatFillerBase*>(FComplSatComercioExtFiller.get())})
        if (f) f->SetTransaction(Value);
}

// Compares versions as text: "2.2" and "3.2" pass, "2.0" and "3.0" don't. Character order holds
// for these one-digit versions but would put "10.0" before "2.0".
bool TbrlCfd32FillerVe::VersionConComplementos() const {
    const std::string& v = Comp().Version();
    return v > "2.0" && v != "3.0";
}

// Reads the two article ids once and keeps them for the life of the filler, so a later change of
// the preference isn't noticed by this object. An empty preference, a text that doesn't start with
// a number or a number too large for int gives 0, meaning no article.
void TbrlCfd32FillerVe::LeeArticulosFletesYOtros() {
    if (FletesYOtros) return;
    auto entero = [](const std::string& t) {
        try {
            return t.empty() ? 0 : std::stoi(t);
        } catch (const std::exception&) {
            return 0;
        }
    };
    FArtFletesId = entero(LeePreferencia("ARTICULO_FLETES_ID"));
    FArtOtrosId = entero(LeePreferencia("ARTICULO_OTROS_ID"));
    FletesYOtros = true;
}

// Raises when the document doesn't exist. The header and totals datasets stay open until the
// chosen pass returns, because LlenadoCompleto reads the totals straight from the open row.
void TbrlCfd32FillerVe::FillFromDoc(int DoctoId) {
    TbrlDADataset& d = *FdtstDocto;
    d.Close();
    d.ParamByName("DOCTO_VE_ID").SetAsInteger(DoctoId);
    d.Open();
    TbrlCierraAlSalir cd{d};
    if (d.Eof()) throw std::runtime_error("Error en TbrlCfdFillerVe: No existe el documento de ventas.");
    LeeEncabezado(DoctoId);
    FOrdenCompra = Texto(d.FieldByName("ORDEN_COMPRA"));
    FSubtipoDocto = Texto(d.FieldByName("SUBTIPO_DOCTO"));
    FCondicionPago = os::Trim(Texto(d.FieldByName("NOMBRE_CONDICION_PAGO")));
    TbrlCierraAlSalir ct{*FdtstImptesDocto};
    Abre(*FdtstImptesDocto, "DOCTO_ID", DoctoId);
    // The marker in the folio selects the closing pass; any other folio, an empty one included,
    // leads to the full fill.
    if (Comp().Folio() == "@LlenadoFinal")
        PasoFinal(DoctoId);
    else
        LlenadoCompleto(DoctoId);
}

// Finds the document a return comes from and gives its receiver's RFC. Only the first matching
// source counts, and empty text means that no source or no RFC was found.
std::string TbrlCfd32FillerVe::RfcOrigenDevolucion(int DoctoId) {
    int origen = 0;
    // For subtype 'A' the purchase-order field is used as the folio of the source document; other
    // returns follow the link table instead.
    if (FSubtipoDocto == "A") {
        TbrlDADataset& r = *FdtstDoctosRelacionadosDevAb;
        TbrlCierraAlSalir c{r};
        r.Close();
        r.ParamByName("FOLIO").SetAsString(FOrdenCompra);
        r.Open();
        if (!r.Eof()) origen = r.FieldByName("DOCTO_VE_ID").AsInteger();
    } else {
        TbrlDADataset& r = *FdtstDoctosRelacionadosVe;
        TbrlCierraAlSalir c{r};
        Abre(r, "DOCTO_ID", DoctoId);
        if (!r.Eof()) origen = r.FieldByName("DOCTO_VE_ID").AsInteger();
    }
    if (origen == 0) return std::string();
    std::string rfc;
    {
        TbrlDAQuery& q = *FqryGetRfcDoctoRelacionado;
        TbrlCierraAlSalir c{q};
        q.Close();
        q.ParamByName("CLAVE_SIS").SetAsString("VE");
        q.ParamByName("DOCTO_ID").SetAsInteger(origen);
        q.Open();
        if (!q.Eof()) rfc = os::Trim(Texto(q.FieldByName("RFC")));
    }
    // The RFC in the source's stored CFDI comes first, as it is the one that was actually used
    // there; the customer address is only the fallback.
    if (rfc.empty()) {
        TbrlDAQuery& q = *FqryGetRfcDirCli;
        TbrlCierraAlSalir c{q};
        Abre(q, "DOCTO_ID", origen);
        if (!q.Eof()) rfc = os::Trim(Texto(q.FieldByName("RFC_CURP")));
    }
    return rfc;
}

// Builds the whole document. FillFromDoc must have loaded the header and opened the totals. The
// detail concepts go in before freight, other charges and advances, and that order must stay:
// PasoFinal counts on the detail rows being the first concepts.
void TbrlCfd32FillerVe::LlenadoCompleto(int DoctoId) {
    TbrlCompSat& c = Comp();
    const bool factura = FTipoDocto == "F";
    const bool devolucion = FTipoDocto == "D";
    const std::string complemento = FContexto.DatosEmpresa().Complemento();
    TbrlDatosEmpresa& empresa = FContexto.DatosEmpresa();

    AsignaFecha(FHora, FFecha);
    if (factura && !FCondicionPago.empty()) c.SetCondicionesDePago(FCondicionPago);
    {
        TbrlDADataset& v = *FdtstVencimientos;
        TbrlCierraAlSalir cv{v};
        Abre(v, "DOCTO_ID", DoctoId);
        // A single due date leaves the form of payment untouched; two or more mark the sale as
        // paid in instalments.
        if (!v.Eof() && v.FieldByName("NUM_VENC").AsInteger() > 1) c.SetFormaDePago("Pago en parcialidades");
    }
    AsignaExpedidoEn(FLugarExpedicionId);
    AsignaLugarExpedicion32();

    TbrlDADataset& t = *FdtstImptesDocto;
    std::int64_t subtotal = DiezMilesimos(t.FieldByName("SUBTOTAL"));
    const std::int64_t fletes = DiezMilesimos(t.FieldByName("FLETES"));
    const std::int64_t otros = DiezMilesimos(t.FieldByName("OTROS_CARGOS"));
    std::int64_t dsctoArts = DiezMilesimos(t.FieldByName("DSCTO_ARTS"));
    std::int64_t dsctoExtra = DiezMilesimos(t.FieldByName("DSCTO_EXTRA_IMPORTE"));
    std::int64_t total = DiezMilesimos(t.FieldByName("TOTAL_A_PAGAR"));
    const std::int64_t retenciones = DiezMilesimos(t.FieldByName("TOTAL_RETENCIONES"));
    std::int64_t impuestos = DiezMilesimos(t.FieldByName("TOTAL_IMPUESTOS"));
    std::int64_t diferencia = 0;
    if (FIepsIncluido) {
        LeeTotalesIepsIncluido(DoctoId, subtotal, dsctoArts, dsctoExtra, impuestos);
        // What the parts with IEPS inside the price lack to reach the total due, usually rounding.
        // With a subtotal of 108.00, taxes of 17.27, no other amounts and a total of 125.28, the
        // difference is 0.01. It may also be negative.
        diferencia = total - (subtotal + fletes + otros + impuestos - retenciones - dsctoArts - dsctoExtra);
    }
    AsignaMoneda(FMonedaId, FTipoCambio);
    c.SetTipoDeComprobante(factura ? "ingreso" : "egreso");
    AsignaMetodoDePago(DoctoId, "VE", "DOCTOS_VE");
    AsignaReceptor(FDirCliId);

    const bool iedu = complemento == "2" && factura && VersionConComplementos();
    const bool pendiente = diferencia != 0;
    // The same difference goes into the price of an IEPS row, so the subtotal moves along with the
    // concepts, from 108.00 to 108.01 in that example.
    if (pendiente) subtotal += diferencia;
    // Rows without units are skipped only for returns; on other documents they still become
    // concepts.
    AgregaConceptosDetalle(DoctoId, devolucion, DeDiezMilesimos(diferencia), pendiente,
                           [&](TbrlConceptoCompSat& k, int /*DetalleId*/, int ArticuloId) {
                               if (iedu) {
                                   // Created here on the first row that needs it and bound at
                                   // once, since SetTransaction ran before it existed. The other
                                   // complement fillers below follow the same pattern.
                                   if (!FComplSatIeduFiller) {
                                       FComplSatIeduFiller = std::make_unique<TbrlComplSatIeduFiller>("VE");
                                       FComplSatIeduFiller->SetTransaction(FTransaction);
                                   }
                                   FComplSatIeduFiller->AgregaComplemento(k, c, ArticuloId, FClienteId, empresa);
                               }
                               if (complemento == "5" && factura && FSujetoIeps) {
                                   if (!FComplSatAcreditamientoIEPSFiller) {
                                       FComplSatAcreditamientoIEPSFiller =
                                           std::make_unique<TbrlComplSatAcreditamientoIepsFiller>("VE");
                                       FComplSatAcreditamientoIEPSFiller->SetTransaction(FTransaction);
                                   }
                                   FComplSatAcreditamientoIEPSFiller->AgregaComplemento(k, c, ArticuloId);
                               }
                           });

    // The preferences are looked up only when there is a charge to place. Each charge becomes a
    // concept of one unit whose price is the whole amount.
    if (fletes > 0 || otros > 0) LeeArticulosFletesYOtros();
    if (fletes > 0 && FArtFletesId != 0) AgregaConceptoArticulo("", FArtFletesId, DeDiezMilesimos(fletes), "", 1);
    if (otros > 0 && FArtOtrosId != 0) AgregaConceptoArticulo("", FArtOtrosId, DeDiezMilesimos(otros), "", 1);

    std::string rfc = devolucion ? RfcOrigenDevolucion(DoctoId) : std::string();
    Anticipos anticipos;
    // Advances already invoiced are taken off: with a subtotal of 1000.00, a total of 1160.00 and
    // an advance of 200.00 plus 32.00 of tax, 800.00 and 928.00 remain. The IVA line must drop by
    // the same 32.00, which happens further down.
    if (FDtstAnticipos && factura) {
        anticipos = AgregaConceptosAnticipos(rfc, FClienteId, false);
        subtotal -= anticipos.Importe;
        total -= anticipos.Importe + anticipos.Impuesto;
    }
    AsignaRfcReceptor(rfc);

    std::int64_t sumaRet = 0;
    bool hayRet = false;
    {
        TbrlDADataset& r = *FdtstRetenciones;
        TbrlCierraAlSalir cr{r};
        Abre(r, "DOCTO_ID", DoctoId);
        for (r.First(); !r.Eof(); r.Next()) {
            const std::int64_t importe = DiezMilesimos(r.FieldByName("IMPORTE_IMPUESTO"));
            AgregaRetencion(Texto(r.FieldByName("ID_INTERNO")) == "I" ? "IVA" : "ISR", DeDiezMilesimos(importe));
            sumaRet += importe;
            // Noted apart from the sum, so that withholding rows adding up to zero still get their
            // total.
            hayRet = true;
        }
    }
    std::int64_t sumaTras = 0;
    // Must stay the same condition as the one that subtracted the advances, or the tax lines would
    // no longer agree with the total. In the example above the IVA goes from 160.00 to 128.00, and
    // 800.00 + 128.00 gives the 928.00.
    const bool conAnticipos = factura && FDtstAnticipos;
    const bool hayTras = AgregaTraslados(DoctoId, true, sumaTras, [&](double Tasa) {
        return conAnticipos ? ImpuestoAnticipo(anticipos, Tasa) : std::int64_t(0);
    });
    if (hayRet) c.Impuestos().SetTotalImpuestosRetenidos(TextoImporte(0.01, DeDiezMilesimos(sumaRet)));
    if (hayTras) c.Impuestos().SetTotalImpuestosTrasladados(TextoImporte(0.01, DeDiezMilesimos(sumaTras)));

    // Freight and other charges were kept out of the subtotal until now, because the amounts are
    // separate in the totals; discounts are not subtracted here but stated on their own.
    c.SetSubTotal(TextoImporte(0.01, DeDiezMilesimos(subtotal + fletes + otros)));
    if (dsctoArts + dsctoExtra > 0) c.SetDescuento(TextoImporte(0.01, DeDiezMilesimos(dsctoArts + dsctoExtra)));
    c.SetTotal(TextoImporte(0.01, DeDiezMilesimos(total)));

    // The company's complement code picks at most one of the numbered complements, nearly all of
    // them for invoices only. This filler gets no transaction, neither here nor in SetTransaction.
    if (complemento == "1" && VersionConComplementos() && factura) {
        if (!FComplSatDonatFiller) FComplSatDonatFiller = std::make_unique<TbrlComplSatDonatFiller>();
        FComplSatDonatFiller->AgregaComplemento(c, empresa);
    }
    // Local taxes don't depend on the company's complement code or on the document type, so
    // returns pass through here as well.
    FComplSatImpLocalFiller->AgregaComplemento(c, DoctoId);
    if (complemento == "3" && factura) {
        if (!FComplSatNotariosFiller) {
            FComplSatNotariosFiller = std::make_unique<TbrlComplSatNotariosFiller>();
            FComplSatNotariosFiller->SetTransaction(FTransaction);
        }
        FComplSatNotariosFiller->AgregaComplemento(c, DoctoId, "DOCTOS_VE");
    }
    if (complemento == "4" && factura) {
        if (!FComplSatServParcialesConstFiller) {
            FComplSatServParcialesConstFiller = std::make_unique<TbrlComplSatServParcialesConstFiller>();
            FComplSatServParcialesConstFiller->SetTransaction(FTransaction);
        }
        FComplSatServParcialesConstFiller->AgregaComplemento(c, DoctoId, "DOCTOS_VE");
    }
    // Runs for every invoice, whatever the complement code.
    if (factura) {
        if (!FComplSatIneFiller) {
            FComplSatIneFiller = std::make_unique<TbrlComplSatIneFiller>();
            FComplSatIneFiller->SetTransaction(FTransaction);
        }
        FComplSatIneFiller->AgregaComplemento(c, DoctoId, "DOCTOS_VE");
    }
    if (complemento == "6" && factura) {
        if (!FComplSatComercioExtFiller) {
            FComplSatComercioExtFiller = std::make_unique<TbrlComplSatComercioExtFiller>("VE");
            FComplSatComercioExtFiller->SetTransaction(FTransaction);
        }
        FComplSatComercioExtFiller->AgregaComplemento(c, DoctoId, "DOCTOS_VE", empresa);
    }
    // Comes last, when concepts, totals and complements are already in the document.
    AgregaAddendas(DoctoId, "VE");
}

// Completes a document that went through LlenadoCompleto earlier: it sets series, folio and date,
// finishes the foreign trade complement and attaches the customs entries. It adds no concepts and
// leaves the totals alone, so the document must already hold its concepts.
void TbrlCfd32FillerVe::PasoFinal(int DoctoId) {
    TbrlCompSat& c = Comp();
    const bool factura = FTipoDocto == "F";
    AsignaSerieFolio(FFolioDocto);
    AsignaFecha(FHora, FFecha);
    if (FContexto.DatosEmpresa().Complemento() == "6" && factura) {
        // The filler may be missing even though the complement was added before, because this pass
        // can run on a different object from the full fill.
        if (!FComplSatComercioExtFiller) {
            FComplSatComercioExtFiller = std::make_unique<TbrlComplSatComercioExtFiller>("VE");
            FComplSatComercioExtFiller->SetTransaction(FTransaction);
        }
        FComplSatComercioExtFiller->CompletaDatosComplemento(c, DoctoId, "DOCTOS_VE", FContexto.DatosEmpresa());
    }
    // The n-th kept detail row is the n-th concept.
    TbrlDADataset& det = *FdtstConceptosDoc;
    TbrlCierraAlSalir cd{det};
    Abre(det, "DOCTO_ID", DoctoId);
    int n = 0;
    for (det.First(); !det.Eof(); det.Next()) {
        // Skipped rows must not advance n. In a return with quantities 2, 0 and 5 the full fill
        // made two concepts, and the third row belongs to concept 1, counting from 0.
        if (FTipoDocto == "D" && !(CampoComoReal(det.FieldByName("UNIDADES")) > 0)) continue;
        // Fewer concepts than rows ends the loop instead of reading past the end of the list.
        if (n >= c.Conceptos().Count()) break;
        AgregaPedimentos(c.Conceptos().Get(n), det.FieldByName("DETALLE_ID").AsInteger(),
                         Entero(det.FieldByName("ARTICULO_ID")));
        ++n;
    }
    AgregaAddendas(DoctoId, "VE");
}

// ---- point of sale

TbrlCfd32FillerPv::TbrlCfd32FillerPv()
    : TbrlCfd32FillerDoctos("PV"),
      FqryNumVencCli(std::make_unique<TbrlDAQuery>()),
      FqryNumTicketsCredito(std::make_unique<TbrlDAQuery>()) {
    FNombreClase = "TbrlCfdFillerPv";
    FdtstDocto->SelectSQL() << "SELECT TIPO_DOCTO, FOLIO, FECHA, HORA, DIR_CLI_ID, FECHA_HORA_CREACION, ALMACEN_ID,"
                            << "LUGAR_EXPEDICION_ID, MONEDA_ID, TIPO_CAMBIO, FECHA_HORA_ULT_MODIF, CLIENTE_ID"
                            << "FROM DOCTOS_PV"
                            << "WHERE DOCTO_PV_ID = :DOCTO_PV_ID";
    // This procedure supplies no freight, other charges or withholdings, which is why the sums for
    // point of sale are shorter than those for sales.
    FdtstImptesDocto->SelectSQL() << "SELECT SUBTOTAL, DSCTO_ARTS, DSCTO_EXTRA_IMPORTE, TOTAL_IMPUESTOS, TOTAL_A_PAGAR"
                                  << "FROM CALC_TOTALES_DOCTO_PV (:DOCTO_ID, 'S', 'N', 0)";
    FqryNumVencCli->SQL() << "SELECT COUNT(*) AS NUM_VENC_CLI"
                          << "FROM CLIENTES A"
                          << "JOIN CONDICIONES_PAGO B ON A.COND_PAGO_ID = B.COND_PAGO_ID"
                          << "JOIN PLAZOS_COND_PAG C ON B.COND_PAGO_ID = C.COND_PAGO_ID"
                          << "WHERE A.CLIENTE_ID = :CLIENTE_ID";
    // Counts the tickets linked to the invoice that have a form of payment of type 'R'. Global
    // invoices among the linked documents don't count, and a ticket with two such payments counts
    // twice.
    FqryNumTicketsCredito->SQL() << "SELECT COUNT(*) AS NUM_TICKETS_CREDITO"
                                 << "FROM DOCTOS_PV_LIGAS A"
                                 << "JOIN DOCTOS_PV B ON A.DOCTO_PV_FTE_ID = B.DOCTO_PV_ID"
                                 << "JOIN FORMAS_COBRO_DOCTOS C ON C.NOM_TABLA_DOCTOS = 'DOCTOS_PV'"
                                 << "  AND C.DOCTO_ID = B.DOCTO_PV_ID"
                                 << "JOIN FORMAS_COBRO D ON C.FORMA_COBRO_ID = D.FORMA_COBRO_ID"
                                 << "WHERE A.DOCTO_PV_DEST_ID = :DOCTO_ID"
                                 << "  AND B.ES_FAC_GLOBAL = 'N'"
                                 << "  AND D.TIPO = 'R'";
}

std::vector<TbrlDADataset*> TbrlCfd32FillerPv::DatasetsPropios() const {
    return {static_cast<TbrlDADataset*>(FqryNumVencCli.get()),
            static_cast<TbrlDADataset*>(FqryNumTicketsCredito.get())};
}

TbrlCfd32FillerPv::~TbrlCfd32FillerPv() { CierraDatasets(DatasetsPropios()); }

void TbrlCfd32FillerPv::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    TbrlCfd32FillerDoctos::SetTransaction(Value);
    for (TbrlDADataset* d : DatasetsPropios()) Enlaza(*d);
}

// Does both passes in one method. The header is read before the folio is tested, since the closing
// pass needs the folio and date from it as well.
void TbrlCfd32FillerPv::FillFromDoc(int DoctoId) {
    TbrlDADataset& d = *FdtstDocto;
    d.Close();
    d.ParamByName("DOCTO_PV_ID").SetAsInteger(DoctoId);
    d.Open();
    TbrlCierraAlSalir cd{d};
    if (d.Eof()) throw std::runtime_error("Error en TbrlCfdFillerPv: No existe el documento de punto de venta.");
    LeeEncabezado(DoctoId);
    TbrlCompSat& c = Comp();
    // The closing pass sets only series, folio and date: customs entries were already attached
    // while the concepts were built, so there is no need to go through the rows again.
    if (c.Folio() == "@LlenadoFinal") {
        AsignaSerieFolio(FFolioDocto);
        AsignaFecha(FHora, FFecha);
        return;
    }
    const bool factura = FTipoDocto == "F";
    TbrlDADataset& t = *FdtstImptesDocto;
    TbrlCierraAlSalir ct{t};
    Abre(t, "DOCTO_ID", DoctoId);

    AsignaFecha(FHora, FFecha);
    if (factura) {
        int plazos = 0, credito = 0;
        {
            TbrlDAQuery& q = *FqryNumVencCli;
            TbrlCierraAlSalir cq{q};
            Abre(q, "CLIENTE_ID", FClienteId);
            plazos = q.Eof() ? 0 : q.FieldByName("NUM_VENC_CLI").AsInteger();
        }
        // The second query runs only if the customer's terms have more than one instalment. Both
        // conditions must hold: three instalments and one credit ticket give "Pago en
        // parcialidades", three instalments and no credit ticket don't.
        if (plazos > 1) {
            TbrlDAQuery& q = *FqryNumTicketsCredito;
            TbrlCierraAlSalir cq{q};
            Abre(q, "DOCTO_ID", DoctoId);
            credito = q.Eof() ? 0 : q.FieldByName("NUM_TICKETS_CREDITO").AsInteger();
        }
        if (plazos > 1 && credito > 0) c.SetFormaDePago("Pago en parcialidades");
    }
    AsignaExpedidoEn(FLugarExpedicionId);
    AsignaLugarExpedicion32();

    std::int64_t subtotal = DiezMilesimos(t.FieldByName("SUBTOTAL"));
    std::int64_t dsctoArts = DiezMilesimos(t.FieldByName("DSCTO_ARTS"));
    std::int64_t dsctoExtra = DiezMilesimos(t.FieldByName("DSCTO_EXTRA_IMPORTE"));
    std::int64_t impuestos = DiezMilesimos(t.FieldByName("TOTAL_IMPUESTOS"));
    const std::int64_t total = DiezMilesimos(t.FieldByName("TOTAL_A_PAGAR"));
    std::int64_t diferencia = 0;
    if (FIepsIncluido) {
        LeeTotalesIepsIncluido(DoctoId, subtotal, dsctoArts, dsctoExtra, impuestos);
        // Same reckoning as for sales, with only the amounts that exist here: subtotal plus taxes
        // minus both discounts, compared with the total due.
        diferencia = total - (subtotal + impuestos - dsctoArts - dsctoExtra);
    }
    c.SetSubTotal(TextoImporte(0.01, DeDiezMilesimos(subtotal)));
    if (dsctoArts + dsctoExtra > 0) c.SetDescuento(TextoImporte(0.01, DeDiezMilesimos(dsctoArts + dsctoExtra)));
    c.SetTotal(TextoImporte(0.01, DeDiezMilesimos(total)));
    AsignaMoneda(FMonedaId, FTipoCambio);
    c.SetTipoDeComprobante(factura ? "ingreso" : "egreso");
    AsignaMetodoDePago(DoctoId, "PV", "DOCTOS_PV");
    AsignaReceptor(FDirCliId);
    // No row is skipped for its quantity here, returns included. The customs entries are added as
    // each concept is made, so no pairing by position is needed later.
    AgregaConceptosDetalle(DoctoId, false, DeDiezMilesimos(diferencia), diferencia != 0,
                           [&](TbrlConceptoCompSat& k, int DetalleId, int ArticuloId) {
                               AgregaPedimentos(k, DetalleId, ArticuloId);
                           });
    std::int64_t suma = 0;
    // There are no advances to deduct, and lines with a zero amount are kept. The total of
    // transferred taxes is written only if some line was.
    if (AgregaTraslados(DoctoId, false, suma, [](double) { return std::int64_t(0); }))
        c.Impuestos().SetTotalImpuestosTrasladados(TextoImporte(0.01, DeDiezMilesimos(suma)));
    FComplSatImpLocalFiller->AgregaComplemento(c, DoctoId);
}

}  // namespace brl
