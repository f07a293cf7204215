/*
 * Turns a sales document into an income CFDI when its type is "F" and into an egress CFDI
 * otherwise. FillFromDoc loads the header into members and decides whether IEPS stays inside the
 * prices; then LlenadoCompleto builds the document, or PasoFinal completes one whose folio is the
 * marker "@LlenadoFinal". The full pass depends on its order: relations, totals, receiver,
 * withheld taxes, concepts, extra charges, transferred taxes, complements. Rounding differences
 * wait in keyed lists until a concept line absorbs them, and in 4.0 the bases of the concepts are
 * summed by tax group to give the bases at document level.
 */
#include "cfdi/fillers/CfdFillerVeBrl.h"

#include <cmath>
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/fillers/ComplSatCartaPorteFillerBrl.h"
#include "cfdi/fillers/ComplSatComercioExtFillerBrl.h"
#include "cfdi/fillers/ComplSatDonatFillerBrl.h"
#include "cfdi/fillers/ComplSatIeduFillerBrl.h"
#include "cfdi/fillers/ComplSatImpLocalFillerBrl.h"
#include "cfdi/fillers/ComplSatIneFillerBrl.h"
#include "cfdi/fillers/ComplSatLeyendasFiscFillerBrl.h"
#include "cfdi/fillers/ComplSatNotariosFillerBrl.h"
#include "cfdi/fillers/ComplSatServParcialesConstFillerBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/UtilBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

// Expects the tax table of the document or line under the alias A, and provides B and C, the
// aliases used by the column lists and filters around it.
constexpr const char* kJoinImpuestos[] = {"JOIN IMPUESTOS B", "ON A.IMPUESTO_ID = B. IMPUESTO_ID", "JOIN TIPOS_IMPUESTOS C",
                                          "ON B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID"};

void Lineas(db::SqlLines& s, std::initializer_list<const char*> l) {
    for (const char* x : l) s << x;
}

std::string Texto(const db::Field& f) { return f.IsNull() ? std::string() : f.AsString(); }

}  // namespace

// Just the exact text "3.3" selects the 3.3 rules. The version has to be known here because it
// changes the SQL of several datasets, not only the later steps.
TbrlCfdFillerVe::TbrlCfdFillerVe(const std::string& Version) : FVersion33(Version == "3.3") {
    FExigeUnidad = true;
    auto ds = [] { return std::make_unique<TbrlDADataset>(); };
    auto qr = [] { return std::make_unique<TbrlDAQuery>(); };
    FdtstDoctoVe = ds();
    FdtstImptesDocto = ds();
    FdtstImptesDoctoIepsIncl = ds();
    FdtstImptesPartidaIepsIncl = ds();
    FdtstCfiRelacionadoDevVtaAbierta = ds();
    FdtstArtImp = ds();
    FdtstPedimento = ds();
    FdtstRetenciones = ds();
    FdtstRetencionesConceptos = ds();
    FdtstTraslados = ds();
    FdtstTrasladosConceptos = ds();
    FdtstImptosConceptosEspeciales = ds();
    FdtstTotalRetencionesDetalle = ds();
    FdtstTotalImpuestoDetalle = qr();
    FSpPreferEmpresa = qr();
    FqryExisteIeps = qr();
    FqryGetRfcDoctoRelacionado = qr();
    FqryGetRfcDirCli = qr();
    FqryGetRfcCliente = qr();
    FqryLibresArticulos = qr();
    FDtstCfdiRelacionadosRemisiones = qr();
    FDtstCfdiRelacionadosDevVta = qr();

    Lineas(FdtstDoctoVe->SelectSQL(),
           {"SELECT A.TIPO_DOCTO, A.FOLIO, A.FECHA, A.HORA, A.DIR_CLI_ID, A.FECHA_HORA_CREACION, A.ALMACEN_ID,",
            "A.LUGAR_EXPEDICION_ID, A.MONEDA_ID, A.TIPO_CAMBIO, A.CLIENTE_ID, A.FECHA_HORA_ULT_MODIF, B.NOMBRE AS "
            "NOMBRE_CONDICION_PAGO,",
            FVersion33 ? "A.USO_CFDI, A.METODO_PAGO_SAT, A.ORDEN_COMPRA, A.SUBTIPO_DOCTO, A.CFDI_FACT_DEVUELTA_ID"
                       : "A.USO_CFDI, A.METODO_PAGO_SAT, A.ORDEN_COMPRA, A.SUBTIPO_DOCTO, A.CFDI_FACT_DEVUELTA_ID, "
                         "A.DOCTO_VE_ID",
            "FROM DOCTOS_VE A", "LEFT JOIN CONDICIONES_PAGO B", "ON A.COND_PAGO_ID = B.COND_PAGO_ID",
            "WHERE A.DOCTO_VE_ID = :DOCTO_VE_ID"});
    Lineas(FdtstImptesDocto->SelectSQL(), {"SELECT SUBTOTAL, DSCTO_ARTS, DSCTO_EXTRA_IMPORTE,", "FLETES,  OTROS_CARGOS,",
                                           "TOTAL_IMPUESTOS, TOTAL_RETENCIONES, TOTAL_A_PAGAR",
                                           "FROM CALC_TOTALES_DOCTO_VE (:DOCTO_VE_ID, 'S')"});
    // Returns no freight, other charges, withholdings or amount due. When IEPS is included,
    // LlenadoCompleto therefore keeps those from FdtstImptesDocto and replaces just the figures
    // listed here.
    Lineas(FdtstImptesDoctoIepsIncl->SelectSQL(), {"SELECT SUBTOTAL, DSCTO_ARTS, DSCTO_EXTRA_IMPORTE,", "TOTAL_IMPUESTOS",
                                                   "FROM CALC_TOTALES_DOCTO_VE_IEPS_INCL(:DOCTO_VE_ID)"});
    // PasoFinal reads these rows again and pairs them with the concepts by position, so role
    // filter and order must stay the same for both passes.
    Lineas(FdtstConceptos->SelectSQL(),
           {"SELECT DOCTO_VE_DET_ID, CLAVE_ARTICULO, ARTICULO_ID, UNIDADES, PRECIO_UNITARIO, POSICION, NOTAS,",
            FVersion33 ? "DSCTO_ART, DSCTO_EXTRA" : "DSCTO_ART, DSCTO_EXTRA, TERCERO_CO_ID", "FROM DOCTOS_VE_DET",
            "WHERE (DOCTO_VE_ID = :DOCTO_VE_ID) AND (ROL <> 'C')", "ORDER BY POSICION"});
    Lineas(FdtstImptesPartidaIepsIncl->SelectSQL(), {"SELECT *", "FROM INTEGRA_IEPS_PARTIDA_VE(:DOCTO_VE_DET_ID)"});
    // Finds the invoice of an open return by its folio text. In 3.3 the id keeps the name
    // DOCTO_ID, which AgregaRelacionDevolucionAbierta reads; in 4.0 CargaCfdiRelacionados copies
    // this text into the base's dataset, under the alias DOCTO_ID_RELACIONADO.
    Lineas(FdtstCfiRelacionadoDevVtaAbierta->SelectSQL(),
           {FVersion33 ? "SELECT A.DOCTO_ID, A.UUID, B.FOLIO, B.MODALIDAD_FACTURACION"
                       : "SELECT A.DOCTO_ID AS DOCTO_ID_RELACIONADO, A.UUID, B.FOLIO, B.MODALIDAD_FACTURACION",
            "FROM USOS_FOLIOS_FISCALES A", "JOIN DOCTOS_VE B", "ON A.DOCTO_ID = B.DOCTO_VE_ID", "WHERE B.FOLIO = :FOLIO",
            "AND B.TIPO_DOCTO = 'F'", "AND A.SISTEMA = 'VE'"});
    Lineas(FdtstArtImp->SelectSQL(), {"SELECT ES_IMPORTADO", "FROM ARTICULOS", "WHERE ARTICULO_ID = :ARTICULO_ID"});
    Lineas(FdtstPedimento->SelectSQL(), {"SELECT CLAVE, FECHA, ADUANA", "FROM PEDIMENTOS_RENG_DOCTO_VE (:DOCTO_VE_DET_ID)",
                                         "WHERE CLAVE <> 'SIN PEDIMENTO'", "ORDER BY FECHA"});
    // Places the shared tax joins between the column list and the filters, so the first part must
    // end with the table aliased A and the second must begin with WHERE.
    auto conJoin = [](db::SqlLines& s, std::initializer_list<const char*> antes, std::initializer_list<const char*> despues) {
        Lineas(s, antes);
        for (const char* x : kJoinImpuestos) s << x;
        Lineas(s, despues);
    };
    // Grouping by the letter alone gives at most one row for "I" and one for "S", which is why
    // RetencionesDocumento can assign each total instead of adding it up.
    conJoin(FdtstRetenciones->SelectSQL(),
            {"SELECT C.ID_INTERNO, SUM(A.IMPORTE_IMPUESTO) AS IMPORTE_IMPUESTO", "FROM IMPUESTOS_DOCTOS_VE A"},
            {"WHERE A. DOCTO_VE_ID = :DOCTO_VE_ID", "  AND C.TIPO = 'R'", "  AND C.ID_INTERNO IN ('I', 'S')",
             "GROUP BY C.ID_INTERNO"});
    conJoin(FdtstRetencionesConceptos->SelectSQL(),
            {"SELECT C.ID_INTERNO, B.PCTJE_IMPUESTO AS TASA, B.TIPO_CALC, B.TIPO_IVA,",
             "SUM(A.IMPORTE_IMPUESTO) AS IMPORTE_IMPUESTO, SUM(A.VENTA_NETA) AS VENTA_NETA",
             "FROM IMPUESTOS_DOCTOS_VE_DET A"},
            {"WHERE A.DOCTO_VE_ID = :DOCTO_VE_ID", "  AND A.DOCTO_VE_DET_ID = :DOCTO_VE_DET_ID", "  AND C.TIPO = 'R'",
             "  AND C.ID_INTERNO IN ('I', 'S')", "GROUP BY C.ID_INTERNO, B.PCTJE_IMPUESTO, B.TIPO_CALC, B.TIPO_IVA"});
    // The document taxes of 3.3 leave out TIPO_IVA '4', the one written as "Exento" on the
    // concepts, while 4.0 keeps it. The IS NULL test is needed because NULL <> '4' is not true in
    // SQL and taxes without that value would drop out.
    if (FVersion33)
        conJoin(FdtstTraslados->SelectSQL(),
                {"SELECT C.ID_INTERNO, B.PCTJE_IMPUESTO AS TASA, B.TIPO_CALC, B.TIPO_IVA,",
                 "SUM(A.IMPORTE_IMPUESTO) AS IMPORTE_IMPUESTO, SUM(A.VENTA_NETA) AS VENTA_NETA, "
                 "A.IMPORTE_UNITARIO_IMPUESTO",
                 "FROM IMPUESTOS_DOCTOS_VE A"},
                {"WHERE A. DOCTO_VE_ID = :DOCTO_VE_ID", "  AND C.TIPO = 'I'", "  AND C.ID_INTERNO IN ('V', 'P')",
                 "  AND (B.TIPO_IVA IS NULL OR B.TIPO_IVA <> '4')",
                 "GROUP BY C.ID_INTERNO, B.PCTJE_IMPUESTO, B.TIPO_CALC,  B.TIPO_IVA, A.IMPORTE_UNITARIO_IMPUESTO"});
    else
        conJoin(FdtstTraslados->SelectSQL(),
                {"SELECT C.ID_INTERNO, B.PCTJE_IMPUESTO AS TASA, B.TIPO_CALC, B.TIPO_IVA,",
                 "SUM(A.IMPORTE_IMPUESTO) AS IMPORTE_IMPUESTO, SUM(A.VENTA_NETA) AS VENTA_NETA, "
                 "A.IMPORTE_UNITARIO_IMPUESTO",
                 "FROM IMPUESTOS_DOCTOS_VE A"},
                {"WHERE A. DOCTO_VE_ID = :DOCTO_VE_ID", "  AND C.TIPO = 'I'", "  AND C.ID_INTERNO IN ('V', 'P')",
                 "GROUP BY C.ID_INTERNO, B.PCTJE_IMPUESTO, B.TIPO_CALC,  B.TIPO_IVA, A.IMPORTE_UNITARIO_IMPUESTO"});
    conJoin(FdtstTrasladosConceptos->SelectSQL(),
            {"SELECT C.ID_INTERNO, B.PCTJE_IMPUESTO AS TASA, B.TIPO_CALC, B.TIPO_IVA, A.OTROS_IMPUESTOS,",
             "A.IMPORTE_IMPUESTO, A.VENTA_NETA, A.IMPORTE_UNITARIO_IMPUESTO, A.UNIDADES_IMPUESTO",
             "FROM IMPUESTOS_DOCTOS_VE_DET A"},
            {"  WHERE A.DOCTO_VE_ID = :DOCTO_VE_ID", "  AND A.DOCTO_VE_DET_ID = :DOCTO_VE_DET_ID", "  AND C.TIPO = 'I'",
             "  AND C.ID_INTERNO IN ('V', 'P')"});
    // Sums the line taxes of one tax group, for comparison with the document's amount. For "P" the
    // TIPO_IVA test is bypassed, since an equality with NULL would match no row.
    Lineas(FdtstTotalImpuestoDetalle->SQL(),
           {"SELECT SUM(A.IMPORTE_IMPUESTO) AS IMPORTE_IMPUESTO", "FROM IMPUESTOS_DOCTOS_VE_DET A", "JOIN IMPUESTOS B",
            "ON A.IMPUESTO_ID = B.IMPUESTO_ID", "JOIN TIPOS_IMPUESTOS C", "ON B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID",
            "WHERE A.DOCTO_VE_ID = :DOCTO_VE_ID", "      AND B.TIPO_CALC = :TIPO_CALC",
            "      AND C.ID_INTERNO = :ID_INTERNO", "      AND B.PCTJE_IMPUESTO = :PCTJE_IMPUESTO",
            "      AND A.IMPORTE_UNITARIO_IMPUESTO = :IMPORTE_UNITARIO_IMPUESTO",
            "      AND (('P' = :ID_INTERNO) OR (B.TIPO_IVA = :TIPO_IVA))"});
    // One storable component is enough to treat a kit as goods, so the query stops at the first.
    Lineas(FdtstJuegoArtAlm->SelectSQL(),
           {"SELECT FIRST 1 C.ARTICULO_ID", "FROM SUB_MOVTOS_VE A", "JOIN DOCTOS_VE_DET B",
            "ON A.SUB_MOVTO_VE_ID = B.DOCTO_VE_DET_ID", "JOIN ARTICULOS C", "ON B.ARTICULO_ID = C.ARTICULO_ID",
            "   AND C.ES_ALMACENABLE = 'S' ", "WHERE A.DOCTO_VE_DET_ID = :DOCTO_VE_DET_ID"});
    Lineas(FSpPreferEmpresa->SQL(), {"SELECT ELEMENTO_ID, VALOR FROM GET_ELEM_REGISTRY(:V_PADRE_ID, :V_NOMBRE_ELEM)"});
    Lineas(FqryExisteIeps->SQL(),
           {"SELECT COUNT (*) AS NUM_IEPS", "FROM IMPUESTOS_DOCTOS_VE  A", "JOIN IMPUESTOS B",
            "ON (A.IMPUESTO_ID = B.IMPUESTO_ID)", "JOIN TIPOS_IMPUESTOS C", "ON B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID",
            "WHERE A.DOCTO_VE_ID = :DOCTO_VE_ID", "AND  C.ID_INTERNO = 'P'"});
    conJoin(FdtstImptosConceptosEspeciales->SelectSQL(),
            {"SELECT C.ID_INTERNO, B.PCTJE_IMPUESTO AS TASA, B.TIPO_CALC, B.TIPO_IVA,",
             FVersion33 ? "A.IMPORTE_IMPUESTO, A.VENTA_NETA, A.OTROS_IMPUESTOS"
                        : "A.IMPORTE_IMPUESTO, A.VENTA_NETA, A.OTROS_IMPUESTOS, A.IMPORTE_UNITARIO_IMPUESTO",
             "FROM IMPUESTOS_DOCTOS_VE_DET A"},
            {"WHERE A.DOCTO_VE_ID = :DOCTO_VE_ID", "      AND A.DOCTO_VE_DET_ID = :DOCTO_VE_DET_ID",
             "      AND C.ID_INTERNO IN (:ID_INT1, :ID_INT2)", "      AND C.TIPO = :TIPO"});
    Lineas(FqryGetRfcDoctoRelacionado->SQL(),
           {"SELECT B.RFC", "FROM USOS_FOLIOS_FISCALES A", "JOIN REPOSITORIO_CFDI B", "ON (A.CFDI_ID = B.CFDI_ID)",
            "WHERE A.SISTEMA = :CLAVE_SIS", "      AND A.DOCTO_ID = :DOCTO_ID"});
    Lineas(FqryGetRfcDirCli->SQL(), {"SELECT B.RFC_CURP", "FROM DOCTOS_VE A", "JOIN DIRS_CLIENTES B",
                                     "ON (A.DIR_CLI_ID = B.DIR_CLI_ID)", "WHERE A.DOCTO_VE_ID = :DOCTO_ID"});
    Lineas(FqryGetRfcCliente->SQL(), {"SELECT FIRST 1 RFC_CURP", "FROM DIRS_CLIENTES", "WHERE CLIENTE_ID = :CLIENTE_ID",
                                      "AND ES_DIR_PPAL = 'S'"});
    conJoin(FdtstTotalRetencionesDetalle->SelectSQL(),
            {"SELECT C.ID_INTERNO, SUM(A.IMPORTE_IMPUESTO) AS IMPORTE_IMPUESTO", "FROM IMPUESTOS_DOCTOS_VE_DET A"},
            {"WHERE A.DOCTO_VE_ID = :DOCTO_VE_ID", "  AND C.TIPO = 'R'", "  AND C.ID_INTERNO IN ('I','S')",
             "GROUP BY C.ID_INTERNO"});
    Lineas(FqryLibresArticulos->SQL(), {"SELECT  *", "FROM LIBRES_ARTICULOS", "WHERE ARTICULO_ID=:ARTICULO_ID"});
    // Follows the chain from invoice to linked remissions (type 'R'), to the transfers that came
    // from them, to the stamped CFDI of those transfers. The filter on CLAVE_SIS matters because
    // DOCTO_ORIGEN_ID may hold ids of other systems, which could coincide with a sales id.
    Lineas(FDtstCfdiRelacionadosRemisiones->SQL(),
           {"SELECT A.DOCTO_ID, A.UUID", "FROM USOS_FOLIOS_FISCALES A", "WHERE A.DOCTO_ID IN (", "  SELECT D.DOCTO_TR_ID",
            "  FROM DOCTOS_VE_LIGAS B",
            "    JOIN DOCTOS_VE C ON B.DOCTO_VE_FTE_ID = C.DOCTO_VE_ID AND C.TIPO_DOCTO = 'R' ",
            "    JOIN DOCTOS_TR D ON C.DOCTO_VE_ID = D.DOCTO_ORIGEN_ID AND D.CLAVE_SIS = 'VE' ",
            "  WHERE B.DOCTO_VE_DEST_ID = :DOCTO_ID )", "AND A.SISTEMA = 'TR' "});
    Lineas(FDtstCfdiRelacionadosDevVta->SQL(),
           {"SELECT A.DOCTO_ID, A.UUID, B.FOLIO, B.MODALIDAD_FACTURACION, B.DOCTO_VE_ID AS DOCTO_ID_RELACIONADO",
            "FROM USOS_FOLIOS_FISCALES A ", "LEFT JOIN DOCTOS_VE B ", "ON A.DOCTO_ID = B.DOCTO_VE_ID ",
            "WHERE A.DOCTO_ID IN (SELECT DOCTO_VE_FTE_ID ", "\t                  FROM DOCTOS_VE_LIGAS C ",
            "                   WHERE C.DOCTO_VE_DEST_ID = :DOCTO_ID) ", "AND A.SISTEMA = 'VE'"});
    // The 3.3 kind reads the related invoices of a return through the root's dataset.
    if (FVersion33) FDtstCfdiRelacionadosDevoluciones->SelectSQL().SetText(FDtstCfdiRelacionadosDevVta->SQL().Text());
}

// SetTransaction and the destructor share this list. A dataset added to the class must be added
// here as well, or it stays without the transaction and is not closed with the others.
std::vector<TbrlDADataset*> TbrlCfdFillerVe::DatasetsPropios() const {
    return {FdtstDoctoVe.get(), FdtstImptesDocto.get(), FdtstImptesDoctoIepsIncl.get(),
            FdtstImptesPartidaIepsIncl.get(), FdtstCfiRelacionadoDevVtaAbierta.get(), FdtstArtImp.get(),
            FdtstPedimento.get(), FdtstRetenciones.get(), FdtstRetencionesConceptos.get(), FdtstTraslados.get(),
            FdtstTrasladosConceptos.get(), FdtstImptosConceptosEspeciales.get(), FdtstTotalRetencionesDetalle.get(),
            static_cast<TbrlDADataset*>(FdtstTotalImpuestoDetalle.get()),
            static_cast<TbrlDADataset*>(FSpPreferEmpresa.get()), static_cast<TbrlDADataset*>(FqryExisteIeps.get()),
            static_cast<TbrlDADataset*>(FqryGetRfcDoctoRelacionado.get()),
            static_cast<TbrlDADataset*>(FqryGetRfcDirCli.get()),
            static_cast<TbrlDADataset*>(FqryGetRfcCliente.get()),
            static_cast<TbrlDADataset*>(FqryLibresArticulos.get()),
            static_cast<TbrlDADataset*>(FDtstCfdiRelacionadosRemisiones.get()),
            static_cast<TbrlDADataset*>(FDtstCfdiRelacionadosDevVta.get())};
}

TbrlCfdFillerVe::~TbrlCfdFillerVe() { CierraDatasets(DatasetsPropios()); }

void TbrlCfdFillerVe::SetTransaction(TbrlDATransaction* Value) {
    // The same transaction again leaves all bindings as they are.
    if (Value == FTransaction) return;
    TbrlCfdFiller::SetTransaction(Value);
    for (TbrlDADataset* d : DatasetsPropios()) Enlaza(*d);
    FComplementos.SetTransaction(Value);
}

// Reads the two article ids once per filler object. A preference changed afterwards is not seen by
// an object that has already read them. The flag is set last, so a read that raises is tried again
// next time.
void TbrlCfdFillerVe::LeeArticulosFletesYOtros() {
    if (FletesYOtros) return;
    // Empty text, text that does not start with a number and a number out of range all give 0,
    // which LlenadoCompleto takes as no article set.
    auto entero = [](const std::string& t) {
        try {
            return t.empty() ? 0 : std::stoi(t);
        } catch (const std::exception&) {
            return 0;
        }
    };
    FArtFletesId = entero(LeePreferenciaEmpresa(*FSpPreferEmpresa, "ARTICULO_FLETES_ID"));
    FArtOtrosId = entero(LeePreferenciaEmpresa(*FSpPreferEmpresa, "ARTICULO_OTROS_ID"));
    FletesYOtros = true;
}

// Maps the calculation type to the SAT factor: "P" is a rate, "I" an amount per unit. Another type
// gets the factor of the previous call, or an empty one if there was none in this fill, so the
// answer depends on the order of calls.
std::string TbrlCfdFillerVe::TipoFactor(const std::string& TipoCalc) {
    if (TipoCalc == "P") FTipoFactor = "Tasa";
    if (TipoCalc == "I") FTipoFactor = "Cuota";
    return FTipoFactor;
}

// Answers "03", return of goods, when the document has stock items and otherwise leaves the choice
// to the base. In 3.3 the equivalent decision is made line by line in AgregaConceptos.
std::string TbrlCfdFillerVe::TipoRelacionDevolucion() {
    return TieneConceptosInventariables(FDoctoId, "VE") ? "03" : TbrlCfdFiller::TipoRelacionDevolucion();
}

void TbrlCfdFillerVe::FillFromDoc(int DoctoId) {
    // -1 means no related document; AsignaRfcDoctoRelacionado then leaves the receiver's RFC
    // alone.
    FDoctoIdRelacionado = -1;
    // The bases are added up per tax group, so without this reset a second fill with the same
    // object would include those of the first.
    FListaTotBasesImptos.Clear();
    FDoctoId = DoctoId;
    TbrlDADataset& d = AbreCon(*FdtstDoctoVe, {{"DOCTO_VE_ID", DoctoId}});
    if (d.Eof()) throw std::runtime_error(std::string("Error en ") + NombreKind() + ": No existe el documento de ventas.");
    FTipoDocto = Texto(d.FieldByName("TIPO_DOCTO"));
    FSubtipoDocto = Texto(d.FieldByName("SUBTIPO_DOCTO"));
    FFolioDocto = Texto(d.FieldByName("FOLIO"));
    FFecha = d.FieldByName("FECHA").AsDateTime();
    FHora = d.FieldByName("HORA").IsNull() ? TDateTime(0) : d.FieldByName("HORA").AsDateTime();
    FDirCliId = d.FieldByName("DIR_CLI_ID").AsInteger();
    FMonedaId = d.FieldByName("MONEDA_ID").AsInteger();
    // A document without an exchange rate is taken at 1.
    FTipoCambio = d.FieldByName("TIPO_CAMBIO").IsNull() ? 1 : d.FieldByName("TIPO_CAMBIO").AsFloat();
    FClienteId = d.FieldByName("CLIENTE_ID").AsInteger();
    FUsoCfdi = Texto(d.FieldByName("USO_CFDI"));
    FMetodoPago = Texto(d.FieldByName("METODO_PAGO_SAT"));
    FOrdenCompra = Texto(d.FieldByName("ORDEN_COMPRA"));
    // 0 means that the return does not point to a CFDI by id, and the related invoice is sought
    // through the links or the folio.
    FCfdiFactDevueltaId = d.FieldByName("CFDI_FACT_DEVUELTA_ID").IsNull() ? 0 : d.FieldByName("CFDI_FACT_DEVUELTA_ID").AsInteger();
    FLugarExpedicionId = d.FieldByName("LUGAR_EXPEDICION_ID").AsInteger();
    FCondicionPago = os::Trim(Texto(d.FieldByName("NOMBRE_CONDICION_PAGO")));

    {
        TbrlDADataset& c = AbreCon(*FdtstCliente, {{"CLIENTE_ID", FClienteId}});
        // A client that is not found counts as not subject to IEPS.
        FSujetoIeps = !c.Eof() && c.FieldByName("SUJETO_IEPS").AsString() == "S";
        c.Close();
    }
    // IEPS counts as included when the client is not subject to it and the document has some. It
    // is then left inside the prices instead of being shown as a tax.
    FIepsIncluido = false;
    if (!FSujetoIeps) {
        TbrlDADataset& q = AbreCon(*FqryExisteIeps, {{"DOCTO_VE_ID", DoctoId}});
        // COUNT returns a row even when nothing matches, so no test for an empty result is needed.
        FIepsIncluido = q.FieldByName("NUM_IEPS").AsInteger() > 0;
        q.Close();
    }
    // LlenadoCompleto reads the totals from this dataset without opening it, so it must be open
    // before the pass is chosen.
    AbreCon(*FdtstImptesDocto, {{"DOCTO_VE_ID", DoctoId}});
    if (Comp().Folio() == "@LlenadoFinal")
        PasoFinal();
    else
        LlenadoCompleto();
}

void TbrlCfdFillerVe::LlenadoCompleto() {
    TbrlCompSat& c = Comp();
    const bool factura = FTipoDocto == "F";
    const bool devolucion = FTipoDocto == "D";
    // Keeps the last factor of an earlier fill from being returned by TipoFactor in this one.
    FTipoFactor.clear();
    // A 3.3 issuer carries no address.
    if (FVersion33) c.Emisor().DomicilioFiscal().Clear();
    AsignaFechaHora(FFecha, FHora);
    if (factura && !FCondicionPago.empty()) c.SetCondicionesDePago(FCondicionPago);
    const std::string confirmacion = LeeDatosAdicionales("DOCTOS_VE", FDoctoId, "6");
    if (!confirmacion.empty()) c.SetConfirmacion(confirmacion);
    if (FVersion33) {
        if (devolucion) {
            // Subtype "A" is a return not linked to its invoice: it is found by CFDI id or by the
            // folio kept in ORDEN_COMPRA. Other returns use the document links.
            if (FSubtipoDocto == "A")
                AgregaRelacionDevolucionAbierta(FOrdenCompra, FCfdiFactDevueltaId);
            else
                CargaCfdiRelacionados(FDoctoId, "VE");
            // The type goes on the node once it holds a UUID (an empty node is invalid).
            if (!c.CfdiRelacionados().Empty()) NodoRelacionados33().SetTipoRelacion("01");
        } else if (factura) {
            // A 3.3 document has a single relation node with one type, so the order sets the
            // priority. The remissions are consulted just when substitution and advances left the
            // node empty or without a type, because that step overwrites the type with "06".
            AgregaSustitucion33(FDoctoId, "DOCTOS_VE", "5");
            AgregaAnticipos();
            if (c.CfdiRelacionados().Empty() || NodoRelacionados33().TipoRelacion().empty())
                AgregaRelacionRemisiones(FDoctoId);
        }
    } else {
        // In 4.0 a document can hold several relation nodes, each with its own type, so returns,
        // advances, remissions and substitution do not exclude one another here.
        if (devolucion) AgregaRelacionDevolucion(FDoctoId, "VE");
        if (factura) {
            AgregaAnticipos();
            AgregaRelacionRemisiones(FDoctoId);
        }
        AgregaSustitucion(FDoctoId, "VE", "5");
    }
    AsignaLugarExpedicion(FLugarExpedicionId);

    TbrlDADataset& t = *FdtstImptesDocto;
    // Totals are held as whole ten-thousandths, 12.3456 as 123456, so that the sums and the
    // comparison with zero below are exact.
    FSubtotal = DiezMilesimos(t.FieldByName("SUBTOTAL"));
    FFletes = DiezMilesimos(t.FieldByName("FLETES"));
    FOtrosCargos = DiezMilesimos(t.FieldByName("OTROS_CARGOS"));
    FTotalAPagar = DiezMilesimos(t.FieldByName("TOTAL_A_PAGAR"));
    FTotalRetenciones = DiezMilesimos(t.FieldByName("TOTAL_RETENCIONES"));
    FTotalImpuestos = DiezMilesimos(t.FieldByName("TOTAL_IMPUESTOS"));
    FDsctoArts = t.FieldByName("DSCTO_ARTS").AsFloat();
    FDsctoExtra = t.FieldByName("DSCTO_EXTRA_IMPORTE").AsFloat();
    FDiferenciaIeps = 0;
    if (FIepsIncluido) {
        TbrlDADataset& i = AbreCon(*FdtstImptesDoctoIepsIncl, {{"DOCTO_VE_ID", FDoctoId}});
        FSubtotal = DiezMilesimos(i.FieldByName("SUBTOTAL"));
        FDsctoArts = i.FieldByName("DSCTO_ARTS").AsFloat();
        FDsctoExtra = i.FieldByName("DSCTO_EXTRA_IMPORTE").AsFloat();
        FTotalImpuestos = DiezMilesimos(i.FieldByName("TOTAL_IMPUESTOS"));
        i.Close();
        // The discounts stay as reals for the output and are converted here one by one, to enter
        // the sum in the same unit as the other totals.
        const std::int64_t dsctos = std::llround(FDsctoArts * 10000) + std::llround(FDsctoExtra * 10000);
        // What the amount due has over the total rebuilt from the figures with IEPS included. With
        // a subtotal of 100.00, taxes of 16.00, nothing else and 116.01 due, it is 1160100 -
        // 1160000 = 100, that is 0.01. It can also be negative.
        FDiferenciaIeps =
            FTotalAPagar - (FSubtotal + FFletes + FOtrosCargos + FTotalImpuestos - FTotalRetenciones - dsctos);
    }
    AsignaMoneda(FMonedaId, FTipoCambio);
    // Types other than "F" become an egress, whose payment method is fixed as PUE whatever the
    // document says.
    c.SetTipoDeComprobante(factura ? "I" : "E");
    c.SetMetodoDePago(factura ? FMetodoPago : std::string("PUE"));
    if (!FVersion33) c.SetExportacion("01");
    AsignaFormaPago(FDoctoId, "VE", "DOCTOS_VE");
    AsignaReceptor(FDirCliId, FUsoCfdi);
    // Has to follow AsignaReceptor, since it replaces the RFC just written there, and to precede
    // the test below, which reads the final RFC.
    AsignaRfcDoctoRelacionado();
    // In CFDI 4.0 the generic RFC together with exactly this name marks a global document. The
    // added full stop makes the name of the egress differ from it.
    if (!FVersion33 && c.TipoDeComprobante() == "E" && c.Receptor().Rfc() == "XAXX010101000" &&
        os::Trim(c.Receptor().Nombre()) == "PUBLICO EN GENERAL")
        c.Receptor().SetNombre("PUBLICO EN GENERAL.");
    FAplicaIedu = Empresa().Complemento() == "2" && factura && TbrlComplementosDocto::VersionAdmiteComplementos(c.Version());
    FDiferenciaIepsPendiente = false;
    if (ComparaReales(DeDiezMilesimos(FDiferenciaIeps), 0, 0.000001) != 0) {
        // The subtotal takes in the IEPS difference and is rounded. The flag then makes
        // AgregaConceptos pass the same difference to one line, so that concepts and subtotal move
        // together.
        FSubtotal = std::llround(
            Redondea(DeDiezMilesimos(FSubtotal + FDiferenciaIeps), FFactorRedondeo) * 10000.0L);
        FDiferenciaIepsPendiente = true;
    }
    // Must run before the concepts: it fills the list of withholding differences that their lines
    // use up.
    RetencionesDocumento();
    // May replace the SQL of FdtstArticulo, so it has to run before the concepts are built.
    RevisaCuentaPredial();
    FDifTraslados.Clear();
    // The differences between the tax totals of the document and the sums of its lines must be
    // ready, by group, before AgregaConceptos looks them up.
    ListaDiferenciasTraslados(*FdtstTraslados, *FdtstTotalImpuestoDetalle, "DOCTO_VE_ID", FDoctoId, true, FDifTraslados);
    AgregaConceptos();
    if (FFletes > 0 || FOtrosCargos > 0) {
        LeeArticulosFletesYOtros();
        struct Cargo {
            std::int64_t Importe;
            int Articulo, Detalle;
        };
        // -1 and -2 are the line ids under which the taxes of freight and of the other charges are
        // stored; AgregaImpuestosConceptoEspecial searches by them.
        for (const Cargo& k : {Cargo{FFletes, FArtFletesId, -1}, Cargo{FOtrosCargos, FArtOtrosId, -2}}) {
            if (k.Importe <= 0) continue;
            TbrlConceptoCompSat* concepto = nullptr;
            // With an article in the preferences the charge becomes a concept of quantity 1.
            // Without one, the last concept present is the one that receives the taxes of the
            // charge.
            if (k.Articulo != 0)
                concepto = &AgregaConceptoArticulo("", "", 0, DeDiezMilesimos(k.Importe), k.Articulo, "", "", 1);
            else if (!c.Conceptos().Empty())
                concepto = &c.Conceptos().Get(c.Conceptos().Count() - 1);
            // Without an article and without any concept the charge has nowhere to go.
            if (!concepto)
                throw std::runtime_error(std::string("Error en ") + NombreKind() +
                                         ": El documento tiene fletes u otros cargos y ningún concepto que los "
                                         "reciba.\r\nIndique el artículo de fletes y otros cargos en las preferencias "
                                         "de la empresa.");
            AgregaImpuestosConceptoEspecial(k.Detalle, *concepto);
        }
    }
    // Comes after the charges because the 4.0 bases are read from FListaTotBasesImptos, which must
    // already include those of freight and other charges.
    TrasladosYTotales();
    AgregaComplementos();
}

// Gives the receiver the RFC of the related document: first the one of its stored CFDI and, if
// that is blank, the one of the client's address. Nothing changes without a related document or
// when it is a transfer ("TR"), whose receiver can be the issuer itself.
void TbrlCfdFillerVe::AsignaRfcDoctoRelacionado() {
    if (FDoctoIdRelacionado == -1 || FClaveSisDoctoRelacionado == "TR") return;
    std::string rfc;
    {
        TbrlDAQuery& q = *FqryGetRfcDoctoRelacionado;
        TbrlCierraAlSalir c{q};
        q.Close();
        q.ParamByName("DOCTO_ID").SetAsInteger(FDoctoIdRelacionado);
        q.ParamByName("CLAVE_SIS").SetAsString(FClaveSisDoctoRelacionado);
        q.Open();
        if (!q.Eof()) rfc = Texto(q.FieldByName("RFC"));
    }
    if (os::Trim(rfc).empty()) {
        // For "CC" the address is the main one of the client of this sale; for other systems it is
        // the one on the related sales document.
        TbrlDAQuery& q = FClaveSisDoctoRelacionado != "CC" ? *FqryGetRfcDirCli : *FqryGetRfcCliente;
        TbrlCierraAlSalir c{q};
        if (FClaveSisDoctoRelacionado != "CC")
            AbreCon(q, {{"DOCTO_ID", FDoctoIdRelacionado}});
        else
            AbreCon(q, {{"CLIENTE_ID", FClienteId}});
        if (!q.Eof()) rfc = Texto(q.FieldByName("RFC_CURP"));
    }
    FValidadorRfc.SetRfc(rfc);
    // An RFC that is still empty or malformed stops the fill here, before it reaches the receiver.
    if (!FValidadorRfc.RfcValido())
        throw std::runtime_error("Error en " + NombreRaiz() + ", RFC del cliente incorrecto: " + FValidadorRfc.Rfc());
    Comp().Receptor().SetRfc(FValidadorRfc.RfcEstandarizado());
}

// Writes the withheld taxes of the document and prepares what AgregaConceptos needs to make the
// lines add up to them. All its results are members, so they are reset first for the case of a
// filler used twice.
void TbrlCfdFillerVe::RetencionesDocumento() {
    FTotalRetenido = 0;
    FHuboRetencion = false;
    FRetIva = FRetIsr = 0;
    FDifRetenciones.Clear();
    FHayListaRetenciones = false;
    TbrlDADataset& r = AbreCon(*FdtstRetenciones, {{"DOCTO_VE_ID", FDoctoId}});
    TbrlCierraAlSalir cr{r};
    for (; !r.Eof(); r.Next()) {
        const std::string letra = Texto(r.FieldByName("ID_INTERNO"));
        const double importe = r.FieldByName("IMPORTE_IMPUESTO").AsFloat();
        AgregaRetencion(ClaveImpuesto(letra), importe);
        FTotalRetenido += importe;
        // Set by the row itself and not by its amount, so a withholding of zero still has its
        // total written.
        FHuboRetencion = true;
        (letra == "I" ? FRetIva : FRetIsr) = DiezMilesimos(r.FieldByName("IMPORTE_IMPUESTO"));
    }
    // With both totals at zero there is nothing to reconcile, and the lines keep their own
    // amounts.
    if (FRetIva == 0 && FRetIsr == 0) return;
    FHayListaRetenciones = true;
    ListaDiferenciasRetenciones(*FdtstTotalRetencionesDetalle, "DOCTO_VE_ID", FDoctoId, FRetIva, FRetIsr, FDifRetenciones);
}

// CUENTA_PREDIAL is a custom column that a database may lack, so its presence is checked once per
// filler. Article 0 is used because just the columns of the result matter, not a row.
void TbrlCfdFillerVe::RevisaCuentaPredial() {
    if (!FPrimeraVezChecarPredial) return;
    TbrlDADataset& q = AbreCon(*FqryLibresArticulos, {{"ARTICULO_ID", 0}});
    if (q.FieldExist("CUENTA_PREDIAL")) {
        FdtstArticulo->Close();
        // The new text must keep the columns of the article that other steps read, such as
        // ES_ALMACENABLE and ES_JUEGO. The LEFT JOIN keeps articles without a row in
        // LIBRES_ARTICULOS.
        FdtstArticulo->SelectSQL().Clear();
        Lineas(FdtstArticulo->SelectSQL(),
               {"SELECT A.NOMBRE, A.UNIDAD_VENTA, A.IMPRIMIR_NOTAS_VENTAS, A.NOTAS_VENTAS, A.ES_ALMACENABLE, A.ES_JUEGO, "
                "B.CUENTA_PREDIAL",
                "FROM ARTICULOS A", "LEFT JOIN LIBRES_ARTICULOS B", "ON B.ARTICULO_ID = A.ARTICULO_ID",
                "WHERE A.ARTICULO_ID = :ARTICULO_ID"});
        FExisteCuentaPredial = true;
    }
    q.Close();
    // Set at the end, so a check that raises is repeated on the next fill.
    FPrimeraVezChecarPredial = false;
}

// Adds one concept per line with its taxes, notes, complement and third party. Along the way it
// uses up the pending differences: the IEPS one on a single line, and each tax difference on the
// first line of its group that can take it.
void TbrlCfdFillerVe::AgregaConceptos() {
    TbrlDADataset& l = AbreCon(*FdtstConceptos, {{"DOCTO_VE_ID", FDoctoId}});
    TbrlCierraAlSalir cl{l};
    const bool devolucion = FTipoDocto == "D";
    for (; !l.Eof(); l.Next()) {
        const double cantidad = l.FieldByName("UNIDADES").AsFloat();
        // PasoFinal skips the same return lines. Both tests must stay equal, or its customs data
        // would land on the wrong concept.
        if (devolucion && ComparaReales(cantidad, 0, 0.000001) <= 0) continue;
        const int detalle = l.FieldByName("DOCTO_VE_DET_ID").AsInteger();
        double precio = l.FieldByName("PRECIO_UNITARIO").AsFloat();
        // Adding the discounts in ten-thousandths avoids binary residue: 0.1 and 0.2 become 1000 +
        // 2000 = 3000, that is 0.3.
        double descuento =
            DeDiezMilesimos(DiezMilesimos(l.FieldByName("DSCTO_ART")) + DiezMilesimos(l.FieldByName("DSCTO_EXTRA")));
        double extendido = 0;
        bool conIeps = false;
        if (FIepsIncluido) {
            // With IEPS included, price, discount and extended amount come from this procedure and
            // replace those of the line.
            TbrlDADataset& p = AbreCon(*FdtstImptesPartidaIepsIncl, {{"DOCTO_VE_DET_ID", detalle}});
            precio = p.FieldByName("PRECIO_UNITARIO").AsFloat();
            extendido = p.FieldByName("PRECIO_EXTENDIDO").AsFloat();
            descuento =
                DeDiezMilesimos(DiezMilesimos(p.FieldByName("DSCTO_ART")) + DiezMilesimos(p.FieldByName("DSCTO_EXTRA")));
            // Just lines that carry IEPS may take the document's IEPS difference.
            conIeps = p.FieldByName("IMPORTE_IEPS").AsFloat() > 0;
            p.Close();
        }
        const int articulo = l.FieldByName("ARTICULO_ID").AsInteger();
        std::string ident = Texto(l.FieldByName("CLAVE_ARTICULO"));
        if (LeePreferenciaEmpresa(*FSpPreferEmpresa, "ASIGNAR_GTIN_CONCEP_CFDI") == "S") {
            TbrlDADataset& g = AbreCon(*FdtstClaveArtGTIN, {{"ARTICULO_ID", articulo}});
            if (!g.Eof()) ident = g.FieldByName("CLAVE_ARTICULO").AsString();
            g.Close();
        }
        bool tomaDiferencia = false;
        if (FDiferenciaIepsPendiente && conIeps) {
            // The difference is divided by the quantity just below, so a zero quantity has to stop
            // here.
            if (ComparaReales(cantidad, 0, 0.000001) == 0)
                throw std::runtime_error(std::string("Error en ") + NombreKind() +
                                         ": No se puede repartir la diferencia del IEPS en una partida de cantidad "
                                         "cero (artículo " + ident + ").");
            // The whole difference goes to one line through its unit price. With 0.06 pending,
            // quantity 3 and price 10.00, the price becomes 0.06 / 3 + 10.00 = 10.02.
            const double nuevo = DeDiezMilesimos(FDiferenciaIeps) / cantidad + precio;
            // A negative difference could bring the price down to zero or below. The line then
            // stays as it was and the difference waits for the next line with IEPS.
            if (nuevo > 0) {
                precio = nuevo;
                tomaDiferencia = true;
            }
        }
        TbrlConceptoCompSat& concepto = AgregaConceptoArticulo("", ident, descuento, precio, articulo, "", "", cantidad);
        if (FIepsIncluido) {
            if (tomaDiferencia) {
                // The extended amount takes the full difference, not the part per unit: 30.00
                // becomes 30.06 in the example of the price. Clearing the flag keeps later lines
                // from taking it again.
                extendido += DeDiezMilesimos(FDiferenciaIeps);
                FDiferenciaIepsPendiente = false;
            }
            // Puts the extended amount of the procedure in place of the one the concept got when
            // it was added.
            concepto.SetImporte(ImporteATexto(2, 0.01, extendido));
        }
        // 3.3: the relation type of a return follows the goods of its lines.
        if (FVersion33 && devolucion && NodoRelacionados33().TipoRelacion() == "01") {
            TbrlDADataset& a = AbreCon(*FdtstArticulo, {{"ARTICULO_ID", articulo}});
            bool inventariable = !a.Eof() && a.FieldByName("ES_ALMACENABLE").AsString() == "S";
            // A kit that is not stock itself still counts as goods when one of its components is.
            // Once a line has set "03" the outer test fails, so later lines skip these lookups.
            if (!inventariable && !a.Eof() && a.FieldByName("ES_JUEGO").AsString() == "S") {
                inventariable = !AbreCon(*FdtstJuegoArtAlm, {{"DOCTO_VE_DET_ID", detalle}}).Eof();
                FdtstJuegoArtAlm->Close();
            }
            a.Close();
            if (inventariable) NodoRelacionados33().SetTipoRelacion("03");
        }
        {
            TbrlDADataset& t = *FdtstTrasladosConceptos;
            TbrlCierraAlSalir ct{t};
            AbreCon(t, {{"DOCTO_VE_ID", FDoctoId}, {"DOCTO_VE_DET_ID", detalle}});
            for (; !t.Eof(); t.Next()) {
                const std::string letra = Texto(t.FieldByName("ID_INTERNO"));
                // The client is not subject to IEPS, so the tax stays inside the price and is not
                // shown apart.
                if (letra == "P" && !FSujetoIeps) continue;
                const std::string clave = ClaveImpuesto(letra);
                // The rate is stored as a percentage and written as a fraction with six decimals:
                // 16 becomes 0.16.
                double tasa = Redondea(t.FieldByName("TASA").AsFloat() / 100.0, 0.000001L);
                double importe = t.FieldByName("IMPORTE_IMPUESTO").AsFloat();
                const std::string tipoCalc = Texto(t.FieldByName("TIPO_CALC"));
                std::string factor = TipoFactor(tipoCalc);
                // For an amount per unit the percentage has no meaning, and the amount itself
                // takes the place of the rate.
                if (tipoCalc == "I") tasa = t.FieldByName("IMPORTE_UNITARIO_IMPUESTO").AsFloat();
                // The key is built from the stored percentage, not from the fraction computed
                // above. TrasladosYTotales builds it from the same columns, and a change in just
                // one of the two would break the match.
                const std::string grupo =
                    ClaveGrupoImpuesto(letra, tipoCalc, t.FieldByName("TASA").AsFloat(),
                                       t.FieldByName("IMPORTE_UNITARIO_IMPUESTO").AsFloat(), Texto(t.FieldByName("TIPO_IVA")));
                double dif = 0;
                // The first line of the group whose tax stays above zero takes the difference,
                // which is then removed so it applies once. With -0.01 pending, a tax of 0.01 is
                // passed over and one of 1.60 becomes 1.59.
                if (FDifTraslados.Busca(grupo, dif) && importe + dif > 0) {
                    importe += dif;
                    FDifTraslados.Quita(grupo);
                }
                // The base is derived from tax and rate so that the three agree: 16.00 / 0.16 =
                // 100.00. With a tax or rate of zero the division is not possible or says nothing,
                // and the net sale plus other taxes is used.
                double base = importe != 0 && tasa != 0
                                  ? importe / tasa
                                  : t.FieldByName("VENTA_NETA").AsFloat() + t.FieldByName("OTROS_IMPUESTOS").AsFloat();
                // Replaces the factor that the calculation type gave, since an exempt tax has its
                // own factor in the CFDI.
                if (Texto(t.FieldByName("TIPO_IVA")) == "4") factor = "Exento";
                if (!FVersion33) {
                    // The base is rounded before it is summed, so the document base equals the sum
                    // of the bases shown on the concepts. An amount per unit keeps six decimals,
                    // because its base is a quantity and not money.
                    base = Redondea(base, factor == "Cuota" ? 0.000001L : 0.01L);
                    FListaTotBasesImptos.Suma(grupo, base);
                }
                AgregaTrasladoConcepto(concepto, clave, importe, tasa, factor, base);
            }
        }
        {
            TbrlDADataset& r = *FdtstRetencionesConceptos;
            TbrlCierraAlSalir cr{r};
            AbreCon(r, {{"DOCTO_VE_ID", FDoctoId}, {"DOCTO_VE_DET_ID", detalle}});
            for (; !r.Eof(); r.Next()) {
                const std::string letra = Texto(r.FieldByName("ID_INTERNO"));
                if (letra == "P" && !FSujetoIeps) continue;
                const std::string tipoCalc = Texto(r.FieldByName("TIPO_CALC"));
                const std::string factor = tipoCalc == "I" ? "Cuota" : "Tasa";
                const double tasa = Redondea(r.FieldByName("TASA").AsFloat() / 100.0, 0.000001L);
                double importe = r.FieldByName("IMPORTE_IMPUESTO").AsFloat();
                double dif = 0;
                // Works like the transferred taxes, with the letter of the tax as the key: the
                // first line that stays above zero takes the difference and removes it from the
                // list.
                if (FHayListaRetenciones && FDifRetenciones.Busca(letra, dif) && importe + dif > 0) {
                    importe += dif;
                    FDifRetenciones.Quita(letra);
                }
                // Derived from tax and rate as for the transferred taxes, but the fallback is the
                // net sale alone.
                const double base = importe != 0 && tasa != 0 ? importe / tasa : r.FieldByName("VENTA_NETA").AsFloat();
                AgregaRetencionConcepto(concepto, ClaveImpuesto(letra), importe, tasa, factor, base);
            }
        }
        AgregaNotas(concepto, l.FieldByName("NOTAS"));
        if (FAplicaIedu) FComplementos.Iedu().AgregaComplemento(concepto, Comp(), articulo, FClienteId, Empresa());
        if (!FVersion33) {
            const int tercero = l.FieldByName("TERCERO_CO_ID").IsNull() ? 0 : l.FieldByName("TERCERO_CO_ID").AsInteger();
            if (tercero != 0) AsignaTercero(concepto, tercero);
        }
    }
}

// Adds to a concept the taxes stored for freight or other charges. One dataset serves two rounds:
// transferred taxes (type "I", letters "V" and "P"), then withheld ones (type "R", letters "I" and
// "S").
void TbrlCfdFillerVe::AgregaImpuestosConceptoEspecial(int DetalleId, TbrlConceptoCompSat& Concepto) {
    TbrlDADataset& d = *FdtstImptosConceptosEspeciales;
    TbrlCierraAlSalir cd{d};
    for (int paso = 0; paso < 2; ++paso) {
        const bool traslado = paso == 0;
        // The second round changes the parameters of a dataset still open from the first, so it is
        // closed before each round.
        d.Close();
        d.ParamByName("DOCTO_VE_ID").SetAsInteger(FDoctoId);
        d.ParamByName("DOCTO_VE_DET_ID").SetAsInteger(DetalleId);
        d.ParamByName("TIPO").SetAsString(traslado ? "I" : "R");
        d.ParamByName("ID_INT1").SetAsString(traslado ? "V" : "I");
        d.ParamByName("ID_INT2").SetAsString(traslado ? "P" : "S");
        d.Open();
        for (; !d.Eof(); d.Next()) {
            const std::string letra = Texto(d.FieldByName("ID_INTERNO"));
            if (traslado && letra == "P" && !FSujetoIeps) continue;
            const std::string tipoCalc = Texto(d.FieldByName("TIPO_CALC"));
            std::string factor = tipoCalc == "I" ? "Cuota" : "Tasa";
            if (Texto(d.FieldByName("TIPO_IVA")) == "4") factor = "Exento";
            const double tasa = Redondea(d.FieldByName("TASA").AsFloat() / 100.0, 0.000001L);
            const double importe = d.FieldByName("IMPORTE_IMPUESTO").AsFloat();
            const double neto = d.FieldByName("VENTA_NETA").AsFloat() + d.FieldByName("OTROS_IMPUESTOS").AsFloat();
            if (traslado) {
                double base = importe != 0 && tasa != 0 ? importe / tasa : neto;
                if (!FVersion33) {
                    base = Redondea(base, factor == "Cuota" ? 0.000001L : 0.01L);
                    // The base of the charge joins the group of the ordinary lines, under the same
                    // key, so the document base in TrasladosYTotales covers both.
                    FListaTotBasesImptos.Suma(
                        ClaveGrupoImpuesto(letra, tipoCalc, d.FieldByName("TASA").AsFloat(),
                                           d.FieldByName("IMPORTE_UNITARIO_IMPUESTO").AsFloat(),
                                           Texto(d.FieldByName("TIPO_IVA"))),
                        base);
                }
                AgregaTrasladoConcepto(Concepto, ClaveImpuesto(letra), importe, tasa, factor, base);
            } else {
                AgregaRetencionConcepto(Concepto, ClaveImpuesto(letra), importe, tasa, factor, neto);
            }
        }
    }
}

// Writes the transferred taxes of the document and its totals. It relies on RetencionesDocumento
// for the withheld total and on the concept steps for the 4.0 bases, so it must run after all of
// them.
void TbrlCfdFillerVe::TrasladosYTotales() {
    TbrlCompSat& c = Comp();
    FTotalTrasladado = 0;
    FHuboTraslado = false;
    TbrlDADataset& t = AbreCon(*FdtstTraslados, {{"DOCTO_VE_ID", FDoctoId}});
    TbrlCierraAlSalir ct{t};
    for (; !t.Eof(); t.Next()) {
        const std::string letra = Texto(t.FieldByName("ID_INTERNO"));
        if (letra == "P" && !FSujetoIeps) continue;
        // The net sale is the base in 3.3. In 4.0 it is replaced by the sum of the concept bases
        // and stays just when the group has none.
        double base = t.FieldByName("VENTA_NETA").AsFloat();
        double tasa = Redondea(t.FieldByName("TASA").AsFloat() / 100.0, 0.000001L);
        const double importe = t.FieldByName("IMPORTE_IMPUESTO").AsFloat();
        const std::string tipoCalc = Texto(t.FieldByName("TIPO_CALC"));
        std::string factor = TipoFactor(tipoCalc);
        if (tipoCalc == "I") tasa = t.FieldByName("IMPORTE_UNITARIO_IMPUESTO").AsFloat();
        if (Texto(t.FieldByName("TIPO_IVA")) == "4") factor = "Exento";
        if (!FVersion33) {
            double suma = 0;
            if (FListaTotBasesImptos.Busca(
                    ClaveGrupoImpuesto(letra, tipoCalc, t.FieldByName("TASA").AsFloat(),
                                       t.FieldByName("IMPORTE_UNITARIO_IMPUESTO").AsFloat(), Texto(t.FieldByName("TIPO_IVA"))),
                    suma))
                base = suma;
        }
        AgregaTraslado(ClaveImpuesto(letra), factor, tasa, importe, base);
        FTotalTrasladado += importe;
        // As with the withholdings, a row is enough: a tax at rate zero still gets a transferred
        // total of zero.
        FHuboTraslado = true;
    }
    if (FHuboRetencion)
        c.Impuestos().SetTotalImpuestosRetenidos(ImporteATexto(FDecimalesSoportados, 0.01, FTotalRetenido));
    if (FHuboTraslado)
        c.Impuestos().SetTotalImpuestosTrasladados(ImporteATexto(FDecimalesSoportados, 0.01, FTotalTrasladado));
    // Freight and other charges belong to the subtotal and are rounded one by one, as separate
    // amounts, before the sum is written.
    c.SetSubTotal(ImporteATexto(FDecimalesSoportados, 0.01,
                                DeDiezMilesimos(FSubtotal) + Redondea(DeDiezMilesimos(FFletes), FFactorRedondeo) +
                                    Redondea(DeDiezMilesimos(FOtrosCargos), FFactorRedondeo)));
    if (FDsctoArts + FDsctoExtra > 0) c.SetDescuento(ImporteATexto(FDecimalesSoportados, 0.01, FDsctoArts + FDsctoExtra));
    // The total is the amount due as the document states it, not a sum of the values written
    // above.
    c.SetTotal(ImporteATexto(FDecimalesSoportados, 0.01, DeDiezMilesimos(FTotalAPagar)));
}

// The complement chosen for the company and the document type decide what is added. Most
// complements are for invoices, but local taxes and the addenda are called for returns as well. It
// runs at the end of the full pass, when concepts and totals are in place.
void TbrlCfdFillerVe::AgregaComplementos() {
    TbrlCompSat& c = Comp();
    const std::string complemento = Empresa().Complemento();
    const bool factura = FTipoDocto == "F";
    if (complemento == "1" && factura && TbrlComplementosDocto::VersionAdmiteComplementos(c.Version()))
        FComplementos.Donat().AgregaComplemento(c, Empresa());
    FComplementos.ImpLocal().AgregaComplemento(c, FDoctoId);
    if (complemento == "3" && factura) FComplementos.Notarios().AgregaComplemento(c, FDoctoId, "DOCTOS_VE");
    if (complemento == "4" && factura) FComplementos.ServParciales().AgregaComplemento(c, FDoctoId, "DOCTOS_VE");
    if (factura) {
        FComplementos.Ine().AgregaComplemento(c, FDoctoId, "DOCTOS_VE");
        FComplementos.LeyendasFisc().AgregaComplemento(c, FDoctoId, "DOCTOS_VE");
    }
    if (complemento == "6" && factura) FComplementos.ComercioExt().AgregaComplemento(c, FDoctoId, "DOCTOS_VE", Empresa());
    AgregaAddenda(FDoctoId, "VE");
    if (factura) FComplementos.CartaPorte().AgregaComplemento(c, FDoctoId, "DOCTOS_VE");
}

// Completes a document filled earlier: it sets series, folio and date and adds the customs data of
// imported articles. It relies on the concepts still being in the order of the sales lines.
void TbrlCfdFillerVe::PasoFinal() {
    TbrlCompSat& c = Comp();
    AsignaSerieFolio(FFolioDocto);
    AsignaFechaHora(FFecha, FHora);
    TbrlDADataset& l = AbreCon(*FdtstConceptos, {{"DOCTO_VE_ID", FDoctoId}});
    // Closes the three datasets on each way out, also if a line raises.
    TbrlCierraAlSalir cl{l}, ca{*FdtstArtImp}, cp{*FdtstPedimento};
    const bool devolucion = FTipoDocto == "D";
    int indice = 0;
    for (; !l.Eof(); l.Next()) {
        if (devolucion && ComparaReales(l.FieldByName("UNIDADES").AsFloat(), 0, 0.000001) <= 0) continue;
        // There may be fewer concepts than lines. Concepts for freight and other charges were
        // added after the lines, so they come later than the positions paired here.
        if (indice >= c.Conceptos().Count()) break;
        // The index advances before the import test, so a line that is not imported still uses up
        // its concept and the next one stays aligned.
        TbrlConceptoCompSat& concepto = c.Conceptos().Get(indice++);
        TbrlDADataset& a = AbreCon(*FdtstArtImp, {{"ARTICULO_ID", l.FieldByName("ARTICULO_ID").AsInteger()}});
        const bool importado = !a.Eof() && a.FieldByName("ES_IMPORTADO").AsString() == "S";
        a.Close();
        if (!importado) continue;
        TbrlDADataset& p = AbreCon(*FdtstPedimento, {{"DOCTO_VE_DET_ID", l.FieldByName("DOCTO_VE_DET_ID").AsInteger()}});
        AgregaPedimentos(p, concepto, false);
        p.Close();
    }
    if (Empresa().Complemento() == "6" && FTipoDocto == "F")
        FComplementos.ComercioExt().CompletaDatosComplemento(c, FDoctoId, "DOCTOS_VE", Empresa());
    // Called in this pass as well, now that series and folio are set.
    AgregaAddenda(FDoctoId, "VE");
}

// Loads the invoices that a return relates to. In 3.3 the base's dataset already has its SQL and
// just needs the document id; in 4.0 the source depends on how the return points to its invoice:
// by CFDI id, by folio or by document links.
void TbrlCfdFillerVe::CargaCfdiRelacionados(int DoctoId, const std::string& ClaveSistema) {
    if (FVersion33) {
        FClaveSisDoctoRelacionado = "VE";
        // Emptied so that UUIDs of an earlier load are not mixed with those of this return.
        FLstCfdiRecibidos.clear();
        TbrlDADataset& d = *FDtstCfdiRelacionadosDevoluciones;
        d.Close();
        d.ParamByName("DOCTO_ID").SetAsInteger(DoctoId);
        d.Open();
        TbrlCfdFiller::CargaCfdiRelacionados(DoctoId, ClaveSistema);
        d.Close();
        return;
    }
    FLstCfdiRelacionados.clear();
    FClaveSisDoctoRelacionado = "VE";
    // A CFDI chosen by id comes before the other ways and is the one invoice related. This branch
    // does not set FDoctoIdRelacionado, as no sales document is known here.
    if (FCfdiFactDevueltaId > 0) {
        TbrlDAQuery& q = *FqryGetDatosCfdi;
        TbrlCierraAlSalir c{q};
        AbreCon(q, {{"CFDI_ID", FCfdiFactDevueltaId}});
        if (q.Eof()) throw std::runtime_error("La factura que está devolviendo no es un CFDI.");
        FLstCfdiRelacionados.push_back(q.FieldByName("UUID").AsString());
        return;
    }
    TbrlDADataset& fuente =
        FSubtipoDocto == "A" ? *FdtstCfiRelacionadoDevVtaAbierta : static_cast<TbrlDADataset&>(*FDtstCfdiRelacionadosDevVta);
    TbrlDADataset& d = *FDtstCfdiRelacionadosDevoluciones;
    d.Close();
    // The base method works on its own dataset, so the chosen text is copied there instead of
    // handing over the source. Closing it first is needed to replace the text.
    d.SelectSQL().SetText(fuente.SelectSQL().Text());
    // Each text has its own parameter: the open return is sought by the folio kept in the purchase
    // order field, the linked one by the id of the return.
    if (FSubtipoDocto == "A")
        d.ParamByName("FOLIO").SetAsString(FOrdenCompra);
    else
        d.ParamByName("DOCTO_ID").SetAsInteger(DoctoId);
    d.Open();
    TbrlCierraAlSalir cd{d};
    TbrlCfdFiller::CargaCfdiRelacionados(DoctoId, ClaveSistema);
}

// Relates a 3.3 open return to its invoice, through the CFDI id when there is one and otherwise
// through the folio. The caller sets the relation type afterwards, once the node holds a UUID.
void TbrlCfdFillerVe::AgregaRelacionDevolucionAbierta(const std::string& Folio, int CfdiId) {
    FLstCfdiRecibidos.clear();
    if (CfdiId > 0) {
        TbrlDAQuery& q = *FqryGetDatosCfdi;
        TbrlCierraAlSalir c{q};
        AbreCon(q, {{"CFDI_ID", CfdiId}});
        if (q.Eof()) throw std::runtime_error("La factura que está devolviendo no es un CFDI.");
        AgregaCfdiRelacionado(q.FieldByName("UUID").AsString());
        return;
    }
    FClaveSisDoctoRelacionado = "VE";
    TbrlDADataset& d = *FdtstCfiRelacionadoDevVtaAbierta;
    TbrlCierraAlSalir cd{d};
    d.Close();
    d.ParamByName("FOLIO").SetAsString(Folio);
    d.Open();
    // A folio without an invoice that used a fiscal folio cannot be related, so the return is
    // stopped instead of going out without its relation.
    if (d.Eof()) throw std::runtime_error("La factura que está devolviendo no es un CFDI.");
    for (; !d.Eof(); d.Next()) {
        const std::string uuid = Texto(d.FieldByName("UUID"));
        // Just an invoice in "CFDI" mode must have its UUID by now; one in another mode with a
        // blank UUID is passed over below.
        if (Texto(d.FieldByName("MODALIDAD_FACTURACION")) == "CFDI" && os::Trim(uuid).empty())
            throw std::runtime_error("La factura que está devolviendo aún no está certificada.");
        // An empty UUID would make the CFDI invalid.
        if (os::Trim(uuid).empty()) continue;
        AgregaCfdiRelacionado(uuid);
        // Keeps the first invoice found; its RFC is the one AsignaRfcDoctoRelacionado will look
        // up.
        if (FDoctoIdRelacionado == -1) FDoctoIdRelacionado = d.FieldByName("DOCTO_ID").AsInteger();
    }
}

// Relates an invoice to the stamped transfers of its remissions, with type "06", an invoice that
// follows earlier transfers. An invoice without such transfers leaves the 3.3 node untouched.
void TbrlCfdFillerVe::AgregaRelacionRemisiones(int DoctoId) {
    // The list is shared with the other 4.0 relations, and UUIDs left there would be written again
    // under "06".
    if (!FVersion33) FLstCfdiRelacionados.clear();
    TbrlDAQuery& q = *FDtstCfdiRelacionadosRemisiones;
    TbrlCierraAlSalir c{q};
    AbreCon(q, {{"DOCTO_ID", DoctoId}});
    for (; !q.Eof(); q.Next()) {
        const std::string uuid = Texto(q.FieldByName("UUID"));
        if (os::Trim(uuid).empty())
            throw std::runtime_error("El traslado de la remisón que se está facturando aún no está certificado.");
        if (FDoctoIdRelacionado == -1) FDoctoIdRelacionado = q.FieldByName("DOCTO_ID").AsInteger();
        // Marks the related document as a transfer, which makes AsignaRfcDoctoRelacionado keep the
        // RFC of the invoice's own client.
        FClaveSisDoctoRelacionado = "TR";
        if (FVersion33) {
            AgregaCfdiRelacionado(uuid);
            // Replaces the type of the single node. The caller comes here just when that node is
            // empty or has no type, so no other relation loses its own.
            NodoRelacionados33().SetTipoRelacion("06");
        } else {
            FLstCfdiRelacionados.push_back(uuid);
        }
    }
    if (!FVersion33) AgregaCfdiRelacionados("06");
}

}  // namespace brl
