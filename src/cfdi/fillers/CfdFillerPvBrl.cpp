/*
 * Fills a CFDI voucher, 4.0 or 3.3, from a point-of-sale document. FillFromDoc loads the document
 * row into member fields and opens its totals. It then writes only series, folio and date on the
 * final pass, or hands over to LlenadoCompleto for header, receiver, concepts, taxes and
 * complements. Concepts come before the tax summary, because in 4.0 they add up their bases by tax
 * group in FListaTotBasesImptos and the summary reads those sums. Header amounts are kept as whole
 * ten-thousandths, and small differences between the document and its lines are moved onto a
 * concept that can absorb them.
 */
#include "cfdi/fillers/CfdFillerPvBrl.h"

#include <cmath>
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/fillers/ComplSatImpLocalFillerBrl.h"
#include "cfdi/fillers/ComplSatPagosFillerBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/UtilBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

// Each list element goes to the query as one piece. Adjacent literals with no comma between them
// are joined by the compiler into one piece, so the first needs its own trailing space or two
// column names would run together.
void Lineas(db::SqlLines& s, std::initializer_list<const char*> l) {
    for (const char* x : l) s << x;
}

// A null column reads as empty text, so tests such as == "S" come out false for null instead of
// needing a check at the call.
std::string Texto(const db::Field& f) { return f.IsNull() ? std::string() : f.AsString(); }

// A model amount text as a number (0 when empty).
double Numero(const std::string& t) {
    // Text that does not parse also counts as 0 further down, so the totals arithmetic treats a
    // bad amount like a missing one and raises no error.
    if (t.empty()) return 0;
    auto d = db::Decimal::Parse(t);
    return d ? d->ToDouble() : 0;
}

}  // namespace

// A version text other than "3.3" takes the 4.0 branches. The constructor also writes queries into
// FdtstConceptos, FdtstJuegoArtAlm and FDtstCfdiRelacionadosDevoluciones, which it does not
// create, so they must exist once the base constructor has run.
TbrlCfdFillerPv::TbrlCfdFillerPv(const std::string& Version) : FVersion33(Version == "3.3") {
    auto ds = [] { return std::make_unique<TbrlDADataset>(); };
    auto qr = [] { return std::make_unique<TbrlDAQuery>(); };
    FdtstDoctoPv = ds();
    FdtstImptesDocto = ds();
    FdtstImptesDoctoIepsIncl = ds();
    FdtstImptesPartidaIepsIncl = ds();
    FdtstArtImp = ds();
    FdtstPedimento = ds();
    FdtstRetenciones = ds();
    FdtstRetencionesConceptos = ds();
    FdtstTraslados = ds();
    FdtstTrasladosConceptos = ds();
    FdtstTotalRetencionesDetalle = ds();
    FdtstTicketsDevueltos = ds();
    FdtstTicketsGlobal = ds();
    FdtstTotalImpuestoDetalle = qr();
    FqryExisteIeps = qr();
    FSpPreferEmpresa = qr();
    if (FVersion33)
        Lineas(FdtstDoctoPv->SelectSQL(),
               {"SELECT TIPO_DOCTO, FOLIO, FECHA, HORA, DIR_CLI_ID, FECHA_HORA_CREACION, ALMACEN_ID, LUGAR_EXPEDICION_ID, "
                "MONEDA_ID, TIPO_CAMBIO, FECHA_HORA_ULT_MODIF, CLIENTE_ID, METODO_PAGO_SAT, ES_FAC_GLOBAL, USO_CFDI, "
                "CLIENTE_FAC_ID",
                "FROM DOCTOS_PV", "WHERE DOCTO_PV_ID = :DOCTO_PV_ID"});
    else
        Lineas(FdtstDoctoPv->SelectSQL(),
               {"SELECT TIPO_DOCTO, FOLIO, FECHA, HORA, DIR_CLI_ID, FECHA_HORA_CREACION, ALMACEN_ID, LUGAR_EXPEDICION_ID, ",
                "MONEDA_ID, TIPO_CAMBIO, FECHA_HORA_ULT_MODIF, CLIENTE_ID, METODO_PAGO_SAT, ES_FAC_GLOBAL, USO_CFDI, ",
                "CLIENTE_FAC_ID, PERIODICIDAD_FAC_GLOBAL, FECHA_INI_FAC_GLOBAL, FECHA_FIN_FAC_GLOBAL, TERCERO_CO_ID, "
                "DOCTO_PV_ID",
                "FROM DOCTOS_PV", "WHERE DOCTO_PV_ID = :DOCTO_PV_ID"});
    // This query serves two uses: the document's own totals, and the totals of each ticket of a
    // global invoice. Opening it for a ticket replaces the document's row.
    Lineas(FdtstImptesDocto->SelectSQL(), {"SELECT SUBTOTAL, DSCTO_ARTS, DSCTO_EXTRA_IMPORTE,",
                                           "TOTAL_IMPUESTOS, TOTAL_RETENCIONES, TOTAL_A_PAGAR",
                                           "FROM CALC_TOTALES_DOCTO_PV (:DOCTO_PV_ID, 'S', 'N', 0)"});
    Lineas(FdtstImptesDoctoIepsIncl->SelectSQL(), {"SELECT SUBTOTAL, DSCTO_ARTS, DSCTO_EXTRA_IMPORTE,", "TOTAL_IMPUESTOS",
                                                   "FROM CALC_TOTALES_DOCTO_PV_IEPS_INCL(:DOCTO_PV_ID)"});
    // A line whose ROL is null fails ROL <> 'C' too and is left out. The order by POSICION also
    // decides which line receives a rounding difference, since the first one able to take it gets
    // it.
    Lineas(FdtstConceptos->SelectSQL(),
           {"SELECT DOCTO_PV_DET_ID, CLAVE_ARTICULO, ARTICULO_ID, UNIDADES, PRECIO_UNITARIO, POSICION, NOTAS, DSCTO_ART, "
            "DSCTO_EXTRA",
            "FROM DOCTOS_PV_DET", "WHERE (DOCTO_PV_ID = :DOCTO_PV_ID) AND (ROL <> 'C')", "ORDER BY POSICION"});
    // The columns are read by name in AgregaConceptosPartidas: PRECIO_UNITARIO, PRECIO_EXTENDIDO,
    // DSCTO_ART, DSCTO_EXTRA and IMPORTE_IEPS must stay in the procedure's result.
    Lineas(FdtstImptesPartidaIepsIncl->SelectSQL(), {"SELECT *", "FROM INTEGRA_IEPS_PARTIDA_PV(:DOCTO_PV_DET_ID)"});
    Lineas(FdtstArtImp->SelectSQL(), {"SELECT ES_IMPORTADO", "FROM ARTICULOS", "WHERE ARTICULO_ID = :ARTICULO_ID"});
    Lineas(FdtstPedimento->SelectSQL(), {"SELECT CLAVE, FECHA, ADUANA", "FROM PEDIMENTOS_RENG_DOCTO_PV(:DOCTO_PV_DET_ID)",
                                         "WHERE CLAVE <> 'SIN PEDIMENTO'", "ORDER BY FECHA"});
    // Grouping by ID_INTERNO gives at most one 'I' row and one 'S' row. AgregaConceptosPartidas
    // depends on it, because it assigns each amount instead of adding.
    Lineas(FdtstRetenciones->SelectSQL(),
           {"SELECT C.ID_INTERNO, SUM(A.IMPORTE_IMPUESTO) AS IMPORTE_IMPUESTO", "FROM IMPUESTOS_DOCTOS_PV A",
            "JOIN IMPUESTOS B", "ON A.IMPUESTO_ID = B. IMPUESTO_ID", "JOIN TIPOS_IMPUESTOS C",
            "ON B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID", "WHERE A.DOCTO_PV_ID = :DOCTO_PV_ID", "  AND C.TIPO = 'R'",
            "  AND C.ID_INTERNO IN ('I', 'S')", "GROUP BY C.ID_INTERNO"});
    Lineas(FdtstRetencionesConceptos->SelectSQL(),
           {"SELECT C.ID_INTERNO, B.PCTJE_IMPUESTO AS TASA, B.TIPO_CALC, B.TIPO_IVA,",
            "SUM(A.IMPORTE_IMPUESTO) AS IMPORTE_IMPUESTO, SUM(A.VENTA_NETA) AS VENTA_NETA", "FROM IMPUESTOS_DOCTOS_PV_DET A",
            "JOIN IMPUESTOS B", "ON A.IMPUESTO_ID = B. IMPUESTO_ID", "JOIN TIPOS_IMPUESTOS C",
            "ON B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID", "WHERE A.DOCTO_PV_ID = :DOCTO_PV_ID",
            "  AND A.DOCTO_PV_DET_ID = :DOCTO_PV_DET_ID", "  AND C.TIPO = 'R'", "  AND C.ID_INTERNO IN ('I', 'S')",
            "GROUP BY C.ID_INTERNO, B.PCTJE_IMPUESTO, B.TIPO_CALC, B.TIPO_IVA"});
    // The grouping columns are the same five values that ReglasImpuesto passes to
    // ClaveGrupoImpuesto, so a row here corresponds to one tax group of the concepts.
    db::SqlLines& t = FdtstTraslados->SelectSQL();
    Lineas(t, {"SELECT C.ID_INTERNO, B.PCTJE_IMPUESTO AS TASA, B.TIPO_CALC, SUM(A.OTROS_IMPUESTOS) AS OTROS_IMPUESTOS,",
               "SUM(A.IMPORTE_IMPUESTO) AS IMPORTE_IMPUESTO, SUM(A.VENTA_NETA) AS VENTA_NETA, B.TIPO_IVA, "
               "A.IMPORTE_UNITARIO_IMPUESTO",
               "FROM IMPUESTOS_DOCTOS_PV A", "JOIN IMPUESTOS B", "ON A.IMPUESTO_ID = B.IMPUESTO_ID",
               "JOIN TIPOS_IMPUESTOS C", "ON B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID", "WHERE A. DOCTO_PV_ID = :DOCTO_PV_ID",
               "  AND C.TIPO = 'I'", "  AND C.ID_INTERNO IN ('V', 'P')"});
    // In 3.3 the rows with TIPO_IVA '4', which ReglasImpuesto turns into "Exento", stay out of the
    // summary, while the per-line query still returns them. The IS NULL half is needed because
    // null <> '4' is not true in SQL and rows without a TIPO_IVA would be lost.
    if (FVersion33) t << "  AND (B.TIPO_IVA IS NULL OR B.TIPO_IVA <> '4')";
    t << "GROUP BY C.ID_INTERNO, B.PCTJE_IMPUESTO, B.TIPO_CALC, B.TIPO_IVA, A.IMPORTE_UNITARIO_IMPUESTO";
    // Not grouped: each tax row of the line becomes its own transfer node, unlike the withholding
    // query, which adds rows of the same rate together.
    Lineas(FdtstTrasladosConceptos->SelectSQL(),
           {"SELECT C.ID_INTERNO, B.PCTJE_IMPUESTO AS TASA, B.TIPO_CALC, B.TIPO_IVA, A.OTROS_IMPUESTOS,",
            "A.IMPORTE_IMPUESTO, A.VENTA_NETA, A.IMPUESTO_ID, A.IMPORTE_UNITARIO_IMPUESTO, A.UNIDADES_IMPUESTO",
            "FROM IMPUESTOS_DOCTOS_PV_DET A", "JOIN IMPUESTOS B", "ON A.IMPUESTO_ID = B. IMPUESTO_ID",
            "JOIN TIPOS_IMPUESTOS C", "ON B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID", "WHERE A.DOCTO_PV_ID = :DOCTO_PV_ID",
            "  AND A.DOCTO_PV_DET_ID = :DOCTO_PV_DET_ID", "  AND C.TIPO = 'I'", "  AND C.ID_INTERNO IN ('V', 'P')"});
    // The same withholdings as FdtstRetenciones but added up from the lines, so that the two sums
    // can be compared for rounding differences.
    Lineas(FdtstTotalRetencionesDetalle->SelectSQL(),
           {"SELECT C.ID_INTERNO, SUM(A.IMPORTE_IMPUESTO) AS IMPORTE_IMPUESTO", "FROM IMPUESTOS_DOCTOS_PV_DET A",
            "JOIN IMPUESTOS B", "ON A.IMPUESTO_ID = B. IMPUESTO_ID", "JOIN TIPOS_IMPUESTOS C",
            "ON B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID", "WHERE A.DOCTO_PV_ID = :DOCTO_PV_ID", "  AND C.TIPO = 'R'",
            "  AND C.ID_INTERNO IN ('I','S')", "GROUP BY C.ID_INTERNO"});
    // For 'P' the TIPO_IVA test is bypassed, since a null TIPO_IVA would not equal the parameter
    // and the sum would come back empty.
    Lineas(FdtstTotalImpuestoDetalle->SQL(),
           {"SELECT SUM(A.IMPORTE_IMPUESTO) AS IMPORTE_IMPUESTO", "FROM IMPUESTOS_DOCTOS_PV_DET A", "JOIN IMPUESTOS B",
            "ON A.IMPUESTO_ID = B.IMPUESTO_ID", "JOIN TIPOS_IMPUESTOS C", "ON B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID",
            "WHERE A.DOCTO_PV_ID = :DOCTO_PV_ID", "      AND B.TIPO_CALC = :TIPO_CALC",
            "      AND C.ID_INTERNO = :ID_INTERNO", "      AND B.PCTJE_IMPUESTO = :PCTJE_IMPUESTO",
            "      AND A.IMPORTE_UNITARIO_IMPUESTO = :IMPORTE_UNITARIO_IMPUESTO",
            "      AND (('P' = :ID_INTERNO) OR (B.TIPO_IVA = :TIPO_IVA))"});
    Lineas(FqryExisteIeps->SQL(),
           {"SELECT COUNT (*) AS NUM_IEPS", "FROM IMPUESTOS_DOCTOS_PV  A", "JOIN IMPUESTOS B",
            "ON (A.IMPUESTO_ID = B.IMPUESTO_ID)", "JOIN TIPOS_IMPUESTOS C", "ON B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID",
            "WHERE A.DOCTO_PV_ID = :DOCTO_PV_ID", "AND  C.ID_INTERNO = 'P'"});
    // Walks two links back: from the document to the documents that are its sources, and from
    // those to their own sources. The result is the list of original tickets, whose invoices
    // CargaCfdiRelacionados then looks up.
    Lineas(FdtstTicketsDevueltos->SelectSQL(),
           {"SELECT A.DOCTO_PV_FTE_ID AS DOCTO_PV_ID", "FROM DOCTOS_PV_LIGAS A",
            "WHERE DOCTO_PV_DEST_ID IN (SELECT E.DOCTO_PV_ID", "                           FROM DOCTOS_PV_LIGAS D ",
            "                           JOIN DOCTOS_PV E ", "                           ON (D.DOCTO_PV_DEST_ID = :DOCTO_PV_ID",
            "                               AND D.DOCTO_PV_FTE_ID = E.DOCTO_PV_ID))"});
    // One row is enough, as the caller asks only whether the kit line has at least one storable
    // component.
    Lineas(FdtstJuegoArtAlm->SelectSQL(),
           {"SELECT FIRST 1 C.ARTICULO_ID", "FROM SUB_MOVTOS_PV A", "JOIN DOCTOS_PV_DET B",
            "ON A.SUB_MOVTO_PV_ID = B.DOCTO_PV_DET_ID", "JOIN ARTICULOS C", "ON B.ARTICULO_ID = C.ARTICULO_ID",
            "   AND C.ES_ALMACENABLE = 'S' ", "WHERE A.DOCTO_PV_DET_ID = :DOCTO_PV_DET_ID"});
    Lineas(FdtstTicketsGlobal->SelectSQL(),
           {"SELECT A.DOCTO_PV_FTE_ID AS TICKET_ID, B.FOLIO", "FROM DOCTOS_PV_LIGAS A", "JOIN DOCTOS_PV B",
            "ON A.DOCTO_PV_FTE_ID = B.DOCTO_PV_ID", "WHERE A.DOCTO_PV_DEST_ID = :DOCTO_ID"});
    Lineas(FSpPreferEmpresa->SQL(), {"SELECT ELEMENTO_ID, VALOR FROM GET_ELEM_REGISTRY(:V_PADRE_ID, :V_NOMBRE_ELEM)"});
    // Both versions look up the invoice of a ticket. The 4.0 query adds the billing mode and the
    // related document's id, while the 3.3 loop needs nothing but the UUID.
    if (FVersion33)
        Lineas(FDtstCfdiRelacionadosDevoluciones->SelectSQL(),
               {"SELECT C.UUID", "FROM GET_FOLIO_FACTURA_PV(:DOCTO_PV_ID, 'F') A", "JOIN DOCTOS_PV B",
                "ON A.FACTURA_DOCTO_ID = B.DOCTO_PV_ID", "JOIN USOS_FOLIOS_FISCALES C", "ON (C.DOCTO_ID = B.DOCTO_PV_ID)",
                "WHERE C.SISTEMA = 'PV'"});
    else
        Lineas(FDtstCfdiRelacionadosDevoluciones->SelectSQL(),
               {"SELECT C.UUID, B.MODALIDAD_FACTURACION, C.DOCTO_ID AS DOCTO_ID_RELACIONADO",
                "FROM GET_FOLIO_FACTURA_PV(:DOCTO_PV_ID, 'F') A", "JOIN DOCTOS_PV B",
                "ON A.FACTURA_DOCTO_ID = B.DOCTO_PV_ID", "JOIN USOS_FOLIOS_FISCALES C", "ON (C.DOCTO_ID = B.DOCTO_PV_ID)",
                "WHERE C.SISTEMA = 'PV'"});
}

// SetTransaction and the destructor both work from this list. A dataset added to the class must be
// added here as well, or it will be neither linked to the transaction nor closed with the others.
std::vector<TbrlDADataset*> TbrlCfdFillerPv::DatasetsPropios() const {
    return {FdtstDoctoPv.get(), FdtstImptesDocto.get(), FdtstImptesDoctoIepsIncl.get(),
            FdtstImptesPartidaIepsIncl.get(), FdtstArtImp.get(), FdtstPedimento.get(), FdtstRetenciones.get(),
            FdtstRetencionesConceptos.get(), FdtstTraslados.get(), FdtstTrasladosConceptos.get(),
            FdtstTotalRetencionesDetalle.get(), FdtstTicketsDevueltos.get(), FdtstTicketsGlobal.get(),
            static_cast<TbrlDADataset*>(FdtstTotalImpuestoDetalle.get()),
            static_cast<TbrlDADataset*>(FqryExisteIeps.get()), static_cast<TbrlDADataset*>(FSpPreferEmpresa.get())};
}

// The closing happens in the destructor body, while the owning pointers are still alive; the
// members are destroyed only after it ends.
TbrlCfdFillerPv::~TbrlCfdFillerPv() { CierraDatasets(DatasetsPropios()); }

// Receiving the current transaction again changes nothing. A new one goes to the base class, then
// to this class's own datasets and to the complement fillers, so that they all read within the
// same transaction.
void TbrlCfdFillerPv::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    TbrlCfdFiller::SetTransaction(Value);
    for (TbrlDADataset* d : DatasetsPropios()) Enlaza(*d);
    FComplementos.SetTransaction(Value);
}

// Turns one tax row into the values a tax node needs; false tells the caller to skip the row. A
// TASA of 16 with TIPO_CALC "P" gives 0.16 and "Tasa". With TIPO_CALC "I" and a unit amount of
// 1.5, a transfer gives 1.5 and "Cuota". Grupo is left untouched for withholdings.
bool TbrlCfdFillerPv::ReglasImpuesto(TbrlDADataset& Fila, bool Traslado, std::string& Clave, double& Tasa,
                                     std::string& Factor, std::string& Grupo) {
    const std::string letra = Texto(Fila.FieldByName("ID_INTERNO"));
    // A customer not subject to IEPS gets no separate tax node for it. FIepsIncluido is set for
    // such documents, and the amounts are then read from the queries with the tax inside the
    // price.
    if (letra == "P" && !FSujetoIeps) return false;
    Clave = ClaveImpuesto(letra);
    const double pctje = Fila.FieldByName("TASA").AsFloat();
    Tasa = Redondea(pctje / 100.0, 0.000001L);
    const std::string tipoCalc = Texto(Fila.FieldByName("TIPO_CALC"));
    const std::string tipoIva = Texto(Fila.FieldByName("TIPO_IVA"));
    Factor = tipoCalc == "P" ? "Tasa" : tipoCalc == "I" ? "Cuota" : "";
    double unitario = 0;
    // The withholding query does not select IMPORTE_UNITARIO_IMPUESTO, so the column may be read
    // only for transfers.
    if (Traslado) {
        unitario = Fila.FieldByName("IMPORTE_UNITARIO_IMPUESTO").AsFloat();
        if (tipoCalc == "I") Tasa = unitario;
        // Comes after the TIPO_CALC choice on purpose: "Exento" has to replace "Tasa" or "Cuota",
        // whichever was set.
        if (tipoIva == "4") Factor = "Exento";
        Grupo = ClaveGrupoImpuesto(letra, tipoCalc, pctje, unitario, tipoIva);
    }
    return true;
}

double TbrlCfdFillerPv::BaseTraslado(TbrlDADataset& Fila, double Importe, double Tasa, const std::string& Factor) {
    double base = Importe != 0 && Tasa != 0
                      ? Importe / Tasa
                      : Fila.FieldByName("VENTA_NETA").AsFloat() + Fila.FieldByName("OTROS_IMPUESTOS").AsFloat();
    // 3.3 keeps the unrounded quotient. 4.0 rounds it to cents, or to six decimals for a quota,
    // before it is added to the group sum: 10.67 / 0.16 = 66.6875 becomes 66.69.
    if (FVersion33) return base;
    return Redondea(base, Factor == "Cuota" ? 0.000001L : 0.01L);
}

// A global document is "03" without looking at its articles. Otherwise one inventoried concept is
// enough for "03", and the base class decides the rest.
std::string TbrlCfdFillerPv::TipoRelacionDevolucion() {
    if (FGlobal) return "03";
    return TieneConceptosInventariables(FDoctoId, "PV") ? "03" : TbrlCfdFiller::TipoRelacionDevolucion();
}

// Finds the invoices of the original tickets of a return and relates them. AbreCon moves the
// invoice dataset to another ticket on each turn of the loop.
void TbrlCfdFillerPv::CargaCfdiRelacionados(int DoctoId, const std::string& ClaveSistema) {
    TbrlDADataset& tickets = AbreCon(*FdtstTicketsDevueltos, {{"DOCTO_PV_ID", DoctoId}});
    TbrlCierraAlSalir ct{tickets};
    TbrlDADataset& d = *FDtstCfdiRelacionadosDevoluciones;
    TbrlCierraAlSalir cd{d};
    if (FVersion33) {
        FLstCfdiRecibidos.clear();
        for (; !tickets.Eof(); tickets.Next()) {
            AbreCon(d, {{"DOCTO_PV_ID", tickets.FieldByName("DOCTO_PV_ID").AsInteger()}});
            // Tickets without an invoice, or whose invoice has a null or blank UUID, add no
            // relation. Only the first invoice row of a ticket is looked at.
            if (!d.Eof() && !d.FieldByName("UUID").IsNull() && !os::Trim(d.FieldByName("UUID").AsString()).empty())
                AgregaCfdiRelacionado(d.FieldByName("UUID").AsString());
        }
        return;
    }
    // Cleared once, ahead of the loop, so that the relations of several tickets add up. The base
    // method is called for each ticket with the invoice dataset already open on it.
    FLstCfdiRelacionados.clear();
    for (; !tickets.Eof(); tickets.Next()) {
        AbreCon(d, {{"DOCTO_PV_ID", tickets.FieldByName("DOCTO_PV_ID").AsInteger()}});
        TbrlCfdFiller::CargaCfdiRelacionados(DoctoId, ClaveSistema);
    }
}

// Entry point for both passes. It loads the fields that LlenadoCompleto and the concept methods
// read without passing them as arguments, so it must run first for each document.
void TbrlCfdFillerPv::FillFromDoc(int DoctoId) {
    // Bases left over from an earlier document would otherwise be added to this one's tax summary.
    FListaTotBasesImptos.Clear();
    FDoctoIdRelacionado = -1;
    FDoctoId = DoctoId;
    TbrlDADataset& d = AbreCon(*FdtstDoctoPv, {{"DOCTO_PV_ID", DoctoId}});
    if (d.Eof())
        throw std::runtime_error(std::string("Error en ") + NombreKind() + ": No existe el documento de punto de venta.");
    FTipoDocto = Texto(d.FieldByName("TIPO_DOCTO"));
    FFolioDocto = Texto(d.FieldByName("FOLIO"));
    FFecha = d.FieldByName("FECHA").AsDateTime();
    FHora = d.FieldByName("HORA").IsNull() ? TDateTime(0) : d.FieldByName("HORA").AsDateTime();
    FDirCliId = d.FieldByName("DIR_CLI_ID").AsInteger();
    FMonedaId = d.FieldByName("MONEDA_ID").AsInteger();
    // A null exchange rate counts as 1, not 0.
    FTipoCambio = d.FieldByName("TIPO_CAMBIO").IsNull() ? 1 : d.FieldByName("TIPO_CAMBIO").AsFloat();
    FClienteFacId = d.FieldByName("CLIENTE_FAC_ID").AsInteger();
    FLugarExpedicionId = d.FieldByName("LUGAR_EXPEDICION_ID").AsInteger();
    FMetodoPago = Texto(d.FieldByName("METODO_PAGO_SAT"));
    FUsoCfdi = Texto(d.FieldByName("USO_CFDI"));
    FGlobal = Texto(d.FieldByName("ES_FAC_GLOBAL")) == "S";
    FCredito = FTipoDocto == "C";
    // The comparison is case-sensitive: a lowercase "p" marks a payment, and an uppercase one
    // would fall through to type "E" further on.
    FEsPago = FTipoDocto == "p";
    // These columns are selected only by the 4.0 query, so the 3.3 pass must not ask for them. A
    // null start date of the global period falls back to the document's date.
    if (!FVersion33) {
        FPeriodicidad = Texto(d.FieldByName("PERIODICIDAD_FAC_GLOBAL"));
        FFechaIniGlobal = d.FieldByName("FECHA_INI_FAC_GLOBAL").IsNull() ? FFecha
                                                                        : d.FieldByName("FECHA_INI_FAC_GLOBAL").AsDateTime();
        FTerceroCoId = d.FieldByName("TERCERO_CO_ID").IsNull() ? 0 : d.FieldByName("TERCERO_CO_ID").AsInteger();
    }
    {
        TbrlDADataset& c = AbreCon(*FdtstCliente, {{"CLIENTE_ID", FClienteFacId}});
        // A customer that is not found counts as not subject to IEPS.
        FSujetoIeps = !c.Eof() && c.FieldByName("SUJETO_IEPS").AsString() == "S";
        c.Close();
    }
    FIepsIncluido = false;
    if (!FSujetoIeps) {
        TbrlDADataset& q = AbreCon(*FqryExisteIeps, {{"DOCTO_PV_ID", DoctoId}});
        // COUNT returns a row even when nothing matches, so no end-of-data check is needed. The
        // tax is included in the price only if the document has at least one 'P' tax and the
        // customer is not subject to it.
        FIepsIncluido = q.FieldByName("NUM_IEPS").AsInteger() > 0;
        q.Close();
    }
    // LlenadoCompleto reads this row without opening it, so it must stay on the document until its
    // values are copied.
    AbreCon(*FdtstImptesDocto, {{"DOCTO_PV_ID", DoctoId}});
    // The marker in the folio means the voucher was already filled and awaits its real number.
    // Only series, folio and date are replaced; going on would add the concepts a second time.
    if (Comp().Folio() == "@LlenadoFinal") {
        AsignaSerieFolio(FFolioDocto);
        AsignaFechaHora(FFecha, FHora);
        return;
    }
    LlenadoCompleto();
}

// Fills the whole voucher from the fields set by FillFromDoc. The order matters: place of issue
// before receiver, totals before concepts, and concepts before the tax summary.
void TbrlCfdFillerPv::LlenadoCompleto() {
    TbrlCompSat& c = Comp();
    // A 3.3 issuer carries no address.
    if (FVersion33) c.Emisor().DomicilioFiscal().Clear();
    AsignaFechaHora(FFecha, FHora);
    const std::string confirmacion = LeeDatosAdicionales("DOCTOS_PV", FDoctoId, "2");
    if (!confirmacion.empty()) c.SetConfirmacion(confirmacion);
    if (FVersion33) {
        if (FTipoDocto == "F" || FEsPago) AgregaSustitucion33(FDoctoId, "DOCTOS_PV", "1");
        if (FCredito) {
            CargaCfdiRelacionados(FDoctoId, "PV");
            // The type goes on the node once it holds a UUID (an empty node is invalid).
            if (!c.CfdiRelacionados().Empty()) NodoRelacionados33().SetTipoRelacion(FGlobal ? "03" : "01");
        }
    } else {
        // In 4.0 only credit documents get the return relation, but the substitution is tried for
        // each type; 3.3 limits it to invoices and payments.
        if (FCredito) AgregaRelacionDevolucion(FDoctoId, "PV");
        AgregaSustitucion(FDoctoId, "PV", "1");
    }
    // Must come before the receiver is filled, because a global 4.0 voucher copies this postal
    // code into the receiver's fiscal address.
    AsignaLugarExpedicion(FLugarExpedicionId);

    TbrlDADataset& t = *FdtstImptesDocto;
    // Held as whole ten-thousandths, 123.45 being 1234500, so that sums and differences are exact.
    // The two discounts stay as doubles and are converted where they are compared.
    FSubtotal = DiezMilesimos(t.FieldByName("SUBTOTAL"));
    FDsctoArts = t.FieldByName("DSCTO_ARTS").AsFloat();
    FDsctoExtra = t.FieldByName("DSCTO_EXTRA_IMPORTE").AsFloat();
    FTotalAPagar = DiezMilesimos(t.FieldByName("TOTAL_A_PAGAR"));
    FTotalRetenciones = DiezMilesimos(t.FieldByName("TOTAL_RETENCIONES"));
    FTotalImpuestos = DiezMilesimos(t.FieldByName("TOTAL_IMPUESTOS"));
    std::int64_t d = 0;
    // With IEPS inside the price, subtotal, discounts and taxes come from the second query, while
    // total and withholdings remain those of the first.
    if (FIepsIncluido) {
        TbrlDADataset& i = AbreCon(*FdtstImptesDoctoIepsIncl, {{"DOCTO_PV_ID", FDoctoId}});
        FSubtotal = DiezMilesimos(i.FieldByName("SUBTOTAL"));
        FDsctoArts = i.FieldByName("DSCTO_ARTS").AsFloat();
        FDsctoExtra = i.FieldByName("DSCTO_EXTRA_IMPORTE").AsFloat();
        FTotalImpuestos = DiezMilesimos(i.FieldByName("TOTAL_IMPUESTOS"));
        i.Close();
        // What the included-tax amounts lack to reach the total. With subtotal 108.00, taxes
        // 17.28, no discount or withholding and a total of 125.29, d is 1252900 - 1252800 = 100,
        // that is 0.01.
        d = FTotalAPagar - (FSubtotal + FTotalImpuestos - FTotalRetenciones - std::llround(FDsctoArts * 10000) -
                            std::llround(FDsctoExtra * 10000));
    }
    FAjuste = DeDiezMilesimos(d);
    // A payment voucher has zero totals and currency "XXX"; its real amounts go in the payments
    // complement added further down.
    if (FEsPago) {
        c.SetSubTotal("0");
        c.SetTotal("0");
        c.SetDescuento("");
        c.SetMoneda("XXX");
        c.SetTipoCambio("");
        c.SetMetodoDePago("");
    } else {
        c.SetSubTotal(ImporteATexto(2, 0.01, DeDiezMilesimos(FSubtotal)));
        if (FDsctoArts + FDsctoExtra > 0) c.SetDescuento(ImporteATexto(2, 0.01, FDsctoArts + FDsctoExtra));
        c.SetTotal(ImporteATexto(2, 0.01, DeDiezMilesimos(FTotalAPagar)));
        AsignaMoneda(FMonedaId, FTipoCambio);
        c.SetMetodoDePago(FMetodoPago);
    }
    // Type "F" gives "I" and "p" gives "P"; whatever remains, credits included, gives "E".
    c.SetTipoDeComprobante(FTipoDocto == "F" ? "I" : FEsPago ? "P" : "E");
    if (FEsPago)
        c.SetFormaDePago("");
    else
        AsignaFormaPago(FDoctoId, "PV", "DOCTOS_PV");
    if (!FVersion33) c.SetExportacion("01");
    AsignaReceptor(FDirCliId, FUsoCfdi);
    // Overrides what AsignaReceptor has just written, so it has to follow it. 4.0 uses the generic
    // RFC for the general public and the postal code of the place of issue; 3.3 just empties the
    // name.
    if (FGlobal && !FEsPago) {
        if (FVersion33) {
            c.Receptor().SetNombre("");
        } else {
            c.Receptor().SetRfc("XAXX010101000");
            c.Receptor().SetNombre(FCredito ? "PUBLICO EN GENERAL." : "PUBLICO EN GENERAL");
            c.Receptor().SetDomicilioFiscal(c.LugarExpedicion());
            if (!FCredito) {
                TbrlInformacionGlobal& g = c.InformacionGlobal();
                g.SetPeriodicidad(FPeriodicidad);
                // Periodicity "05" takes the two-month period number of the start date; the other
                // values take its month number.
                g.SetMeses(FPeriodicidad == "05" ? TbrlCompSatFuncs::ObtieneNumBimestreCad(FFechaIniGlobal)
                                                 : TbrlCompSatFuncs::ObtieneNumMesCad(FFechaIniGlobal));
                g.SetAno(FFecha.Format("yyyy"));
            }
        }
    }
    // Covers credits that are not global but whose customer is the general public. A global credit
    // already has the final period in its name, so it does not match and gets no second one.
    if (!FVersion33 && c.TipoDeComprobante() == "E" && c.Receptor().Rfc() == "XAXX010101000" &&
        os::Trim(c.Receptor().Nombre()) == "PUBLICO EN GENERAL")
        c.Receptor().SetNombre("PUBLICO EN GENERAL.");
    // Adds the adjustment to the subtotal, rounded to cents: 108.00 and 0.01 give 108.01. It must
    // be done before the concepts are built, as they read this flag to place the same amount on a
    // line and compare against the written subtotal.
    FAjusteAplicado = false;
    if (ComparaReales(0, FAjuste, 0.000001) != 0) {
        FSubtotal += std::llround(Redondea(FAjuste, 0.01L) * 10000.0L);
        c.SetSubTotal(ImporteATexto(2, 0.01, DeDiezMilesimos(FSubtotal)));
        FAjusteAplicado = true;
    }
    if (FEsPago) {
        TbrlConceptoCompSat& p = AgregaConcepto("84111506", "", 0, 0, "Pago", "", "ACT", 1);
        if (!FVersion33 && FTerceroCoId != 0) AsignaTercero(p, FTerceroCoId);
        TbrlComplSatPagosFiller& pagos = FComplementos.Pagos();
        // Set before AgregaComplemento, which is the call that builds the complement.
        if (!FVersion33) pagos.SetLlenadoFinal(true);
        pagos.AgregaComplemento(c, FDoctoId, FDoctoOrigId);
    } else if (FGlobal) {
        AgregaConceptosFacturaGlobal();
    } else {
        AgregaConceptosPartidas();
    }

    // The flags are kept apart from the sums because a tax at rate zero still needs its total
    // written as a zero amount, while a document without such rows must get no total at all.
    double retenido = 0, trasladado = 0;
    bool huboRet = false, huboTras = false;
    {
        TbrlDADataset& r = AbreCon(*FdtstRetenciones, {{"DOCTO_PV_ID", FDoctoId}});
        TbrlCierraAlSalir cr{r};
        for (; !r.Eof(); r.Next()) {
            const double importe = r.FieldByName("IMPORTE_IMPUESTO").AsFloat();
            AgregaRetencion(ClaveImpuesto(Texto(r.FieldByName("ID_INTERNO"))), importe);
            retenido += importe;
            huboRet = true;
        }
    }
    {
        // Reopened for the document, since AgregaConceptosFacturaGlobal uses this same dataset for
        // each ticket and the line method reads it for its differences.
        TbrlDADataset& tr = AbreCon(*FdtstTraslados, {{"DOCTO_PV_ID", FDoctoId}});
        TbrlCierraAlSalir ct{tr};
        for (; !tr.Eof(); tr.Next()) {
            std::string clave, factor, grupo;
            double tasa = 0;
            if (!ReglasImpuesto(tr, true, clave, tasa, factor, grupo)) continue;
            double base = tr.FieldByName("VENTA_NETA").AsFloat() + tr.FieldByName("OTROS_IMPUESTOS").AsFloat();
            double suma = 0;
            // In 4.0 the base of the summary is the sum of the rounded bases of the concepts:
            // 66.69 and 33.31 give 100.00 even if the document row differs by a cent. A group that
            // no concept used keeps the row's own base.
            if (!FVersion33 && FListaTotBasesImptos.Busca(grupo, suma)) base = suma;
            const double importe = tr.FieldByName("IMPORTE_IMPUESTO").AsFloat();
            AgregaTraslado(clave, factor, tasa, importe, base);
            trasladado += importe;
            huboTras = true;
        }
    }
    if (huboRet) c.Impuestos().SetTotalImpuestosRetenidos(ImporteATexto(2, 0.01, retenido));
    if (huboTras) c.Impuestos().SetTotalImpuestosTrasladados(ImporteATexto(2, 0.01, trasladado));
    FComplementos.ImpLocal().AgregaComplemento(c, FDoctoId);
}

// Builds one concept for each line, with its taxes, notes and customs data. Differences between
// document and lines wait in two lists, and the first line that can take one removes it, so that
// none is applied twice.
void TbrlCfdFillerPv::AgregaConceptosPartidas() {
    TbrlCompSat& c = Comp();
    // Withholding and transfer differences between the document and its lines.
    std::int64_t retIva = 0, retIsr = 0;
    {
        TbrlDADataset& r = AbreCon(*FdtstRetenciones, {{"DOCTO_PV_ID", FDoctoId}});
        TbrlCierraAlSalir cr{r};
        // The query returns only 'I' and 'S', so a row that is not 'I' belongs to the second
        // variable. Without rows both remain 0.
        for (; !r.Eof(); r.Next())
            (Texto(r.FieldByName("ID_INTERNO")) == "I" ? retIva : retIsr) = DiezMilesimos(r.FieldByName("IMPORTE_IMPUESTO"));
    }
    // w is keyed by the letter of the tax, difT by the tax group that ReglasImpuesto returns.
    TbrlListaValores w, difT;
    const bool hayW = retIva != 0 || retIsr != 0;
    if (hayW) ListaDiferenciasRetenciones(*FdtstTotalRetencionesDetalle, "DOCTO_PV_ID", FDoctoId, retIva, retIsr, w);
    ListaDiferenciasTraslados(*FdtstTraslados, *FdtstTotalImpuestoDetalle, "DOCTO_PV_ID", FDoctoId, false, difT);
    std::int64_t sumaDescuentos = 0;
    bool ajusteUsado = false;
    TbrlDADataset& l = AbreCon(*FdtstConceptos, {{"DOCTO_PV_ID", FDoctoId}});
    TbrlCierraAlSalir cl{l};
    const bool gtin = LeePreferenciaEmpresa(*FSpPreferEmpresa, "ASIGNAR_GTIN_CONCEP_CFDI") == "S";
    for (; !l.Eof(); l.Next()) {
        const double q = l.FieldByName("UNIDADES").AsFloat();
        // For type "D", lines with zero or negative quantity produce no concept.
        if (FTipoDocto == "D" && ComparaReales(q, 0, 0.000001) <= 0) continue;
        const int detalle = l.FieldByName("DOCTO_PV_DET_ID").AsInteger();
        const int articulo = l.FieldByName("ARTICULO_ID").AsInteger();
        double p = l.FieldByName("PRECIO_UNITARIO").AsFloat();
        double s = DeDiezMilesimos(DiezMilesimos(l.FieldByName("DSCTO_ART")) + DiezMilesimos(l.FieldByName("DSCTO_EXTRA")));
        // A free line is shown at 0.01 with a discount of the same amount. For 3 units the
        // discount is 0.03, and header subtotal and discount both rise by 0.03, so the total to
        // pay does not change.
        if (ComparaReales(0, p, 0.000001) == 0) {
            p = 0.01;
            s = Redondea(q * 0.01, 0.01L);
            c.SetDescuento(TextoReal(Numero(c.Descuento()) + s));
            c.SetSubTotal(TextoReal(Numero(c.SubTotal()) + static_cast<double>(Redondea(p * q, 0.01L))));
        }
        double a = 0;
        bool conIeps = false;
        // Replaces price and discount with those that carry the tax, and takes the line amount
        // from the procedure. conIeps marks the lines that may receive the document's adjustment.
        if (FIepsIncluido) {
            TbrlDADataset& i = AbreCon(*FdtstImptesPartidaIepsIncl, {{"DOCTO_PV_DET_ID", detalle}});
            p = i.FieldByName("PRECIO_UNITARIO").AsFloat();
            a = i.FieldByName("PRECIO_EXTENDIDO").AsFloat();
            s = DeDiezMilesimos(DiezMilesimos(i.FieldByName("DSCTO_ART")) + DiezMilesimos(i.FieldByName("DSCTO_EXTRA")));
            conIeps = i.FieldByName("IMPORTE_IEPS").AsFloat() > 0;
            i.Close();
        }
        std::string ident = Texto(l.FieldByName("CLAVE_ARTICULO"));
        if (gtin) {
            TbrlDADataset& g = AbreCon(*FdtstClaveArtGTIN, {{"ARTICULO_ID", articulo}});
            // An article without a row for this key keeps its own article key.
            if (!g.Eof()) ident = g.FieldByName("CLAVE_ARTICULO").AsString();
            g.Close();
        }
        bool tomaAjuste = false;
        // Only one line takes the adjustment, and it must carry IEPS. It is spread over the
        // quantity: 0.02 over 4 units raises the unit price by 0.005.
        if (FAjusteAplicado && !ajusteUsado && conIeps) {
            // The division by the quantity below needs it to be different from zero, so the fill
            // stops here with an error that names the article.
            if (ComparaReales(0, q, 0.000001) == 0)
                throw std::runtime_error(std::string("Error en ") + NombreKind() +
                                         ": No se puede repartir el ajuste del IEPS en una partida de cantidad cero "
                                         "(artículo " + ident + ").");
            // A negative adjustment could bring the price to zero or below; in that case this line
            // is passed over and a later IEPS line may take it.
            if (ComparaReales(FAjuste / q + p, 0, 0.000001) > 0) {
                p = FAjuste / q + p;
                tomaAjuste = true;
            }
        }
        TbrlConceptoCompSat& concepto = AgregaConceptoArticulo("", ident, s, p, articulo, "", "", q);
        if (FIepsIncluido) {
            if (tomaAjuste) {
                a += FAjuste;
                ajusteUsado = true;
            }
            // Written from the extended price plus the adjustment, not as price times quantity, so
            // rounding in the unit price does not alter the line amount.
            concepto.SetImporte(ImporteATexto(2, 0.01, a));
        }
        sumaDescuentos += std::llround(s * 10000);
        // A 3.3 relation begins as "01" and turns into "03" at the first storable article. After
        // that the condition is false and no more articles are looked up. A kit that is not
        // storable itself counts if one of its components is.
        if (FVersion33 && FCredito && !c.CfdiRelacionados().Empty() && NodoRelacionados33().TipoRelacion() == "01") {
            TbrlDADataset& ar = AbreCon(*FdtstArticulo, {{"ARTICULO_ID", articulo}});
            bool inventariable = !ar.Eof() && ar.FieldByName("ES_ALMACENABLE").AsString() == "S";
            if (!inventariable && !ar.Eof() && ar.FieldByName("ES_JUEGO").AsString() == "S") {
                inventariable = !AbreCon(*FdtstJuegoArtAlm, {{"DOCTO_PV_DET_ID", detalle}}).Eof();
                FdtstJuegoArtAlm->Close();
            }
            ar.Close();
            if (inventariable) NodoRelacionados33().SetTipoRelacion("03");
        }
        {
            TbrlDADataset& t = AbreCon(*FdtstTrasladosConceptos, {{"DOCTO_PV_ID", FDoctoId}, {"DOCTO_PV_DET_ID", detalle}});
            TbrlCierraAlSalir ct{t};
            for (; !t.Eof(); t.Next()) {
                std::string clave, factor, grupo;
                double tasa = 0;
                if (!ReglasImpuesto(t, true, clave, tasa, factor, grupo)) continue;
                double importe = t.FieldByName("IMPORTE_IMPUESTO").AsFloat();
                double v = 0;
                // The difference goes to the first line of the group whose tax stays above zero.
                // If the document has 16.01 and two lines have 8.00 each, the first becomes 8.01
                // and the second stays as it is.
                if (difT.Busca(grupo, v) && ComparaReales(0, importe + v, 0.000001) < 0) {
                    importe += v;
                    difT.Quita(grupo);
                }
                // Worked out after the correction, so that the base matches the amount written:
                // 8.01 / 0.16 = 50.0625, which is 50.06 in 4.0.
                const double base = BaseTraslado(t, importe, tasa, factor);
                if (!FVersion33) FListaTotBasesImptos.Suma(grupo, base);
                AgregaTrasladoConcepto(concepto, clave, importe, tasa, factor, base);
            }
        }
        {
            TbrlDADataset& r = AbreCon(*FdtstRetencionesConceptos, {{"DOCTO_PV_ID", FDoctoId}, {"DOCTO_PV_DET_ID", detalle}});
            TbrlCierraAlSalir cr{r};
            for (; !r.Eof(); r.Next()) {
                std::string clave, factor, grupo;
                double tasa = 0;
                if (!ReglasImpuesto(r, false, clave, tasa, factor, grupo)) continue;
                double importe = r.FieldByName("IMPORTE_IMPUESTO").AsFloat();
                const std::string letra = Texto(r.FieldByName("ID_INTERNO"));
                double v = 0;
                // The same single use as for transfers, but keyed by the tax letter, so the first
                // line with that tax takes the difference whatever its rate.
                if (hayW && w.Busca(letra, v) && ComparaReales(0, importe + v, 0.000001) < 0) {
                    importe += v;
                    w.Quita(letra);
                }
                // Neither version rounds this base here, and the fallback is the net sale alone,
                // because the withholding query has no other-taxes column.
                const double base = importe != 0 && tasa != 0 ? importe / tasa : r.FieldByName("VENTA_NETA").AsFloat();
                AgregaRetencionConcepto(concepto, clave, importe, tasa, factor, base);
            }
        }
        AgregaNotas(concepto, l.FieldByName("NOTAS"));
        TbrlDADataset& ai = AbreCon(*FdtstArtImp, {{"ARTICULO_ID", articulo}});
        const bool importado = !ai.Eof() && ai.FieldByName("ES_IMPORTADO").AsString() == "S";
        ai.Close();
        // Customs entries are looked up only for imported articles. The query sorts them by date,
        // oldest first.
        if (importado) {
            TbrlDADataset& ped = AbreCon(*FdtstPedimento, {{"DOCTO_PV_DET_ID", detalle}});
            TbrlCierraAlSalir cp{ped};
            AgregaPedimentos(ped, concepto, true);
        }
    }
    if (FIepsIncluido) {
        // The header discount may differ from the sum of the lines. With 10.00 against three lines
        // of 3.33, the missing 0.01 goes to the first concept, which becomes 3.34. A negative
        // difference goes to the first concept whose discount stays above zero.
        const double e = Numero(c.Descuento()) - DeDiezMilesimos(sumaDescuentos);
        if (e != 0) {
            for (int i = 0; i < c.Conceptos().Count(); ++i) {
                TbrlConceptoCompSat& k = c.Conceptos().Get(i);
                if (Numero(k.Descuento()) + e > 0) {
                    k.SetDescuento(ImporteATexto(2, 0.01, Numero(k.Descuento()) + e));
                    break;
                }
            }
        }
    }
}

// Builds one concept for each ticket, identified by its folio, with quantity 1 and the ticket's
// subtotal as price. Afterwards it makes the concepts add up to the header's subtotal and, with
// IEPS included, to its discount.
void TbrlCfdFillerPv::AgregaConceptosFacturaGlobal() {
    TbrlCompSat& c = Comp();
    const bool devolucion = FTipoDocto == "C" && !FVersion33;
    const std::string claveProd = devolucion ? "84111506" : "01010101";
    const std::string descripcion = devolucion ? "Devolución de mercancías" : "Venta";
    std::int64_t sumaImportes = 0, sumaDescuentos = 0;
    TbrlDADataset& tk = AbreCon(*FdtstTicketsGlobal, {{"DOCTO_ID", FDoctoId}});
    TbrlCierraAlSalir ctk{tk};
    // This is the dataset that held the document's own totals. LlenadoCompleto has already copied
    // them to fields, so the loop is free to reopen it for each ticket.
    TbrlDADataset& tot = *FdtstImptesDocto;
    for (; !tk.Eof(); tk.Next()) {
        const int ticket = tk.FieldByName("TICKET_ID").AsInteger();
        AbreCon(tot, {{"DOCTO_PV_ID", ticket}});
        std::int64_t subtotal = DiezMilesimos(tot.FieldByName("SUBTOTAL"));
        const std::int64_t total = DiezMilesimos(tot.FieldByName("TOTAL_A_PAGAR"));
        std::int64_t descuento = DiezMilesimos(tot.FieldByName("DSCTO_ARTS")) + DiezMilesimos(tot.FieldByName("DSCTO_EXTRA_IMPORTE"));
        if (FIepsIncluido) {
            TbrlDADataset& i = AbreCon(*FdtstImptesDoctoIepsIncl, {{"DOCTO_PV_ID", ticket}});
            subtotal = DiezMilesimos(i.FieldByName("SUBTOTAL"));
            descuento = DiezMilesimos(i.FieldByName("DSCTO_ARTS")) + DiezMilesimos(i.FieldByName("DSCTO_EXTRA_IMPORTE"));
            // Raises or lowers the subtotal until subtotal plus taxes minus discount equals the
            // ticket's total. With 108.00, 17.28, no discount and a total of 125.29, e is 100 and
            // the subtotal becomes 108.01.
            const std::int64_t e = total - (subtotal + DiezMilesimos(i.FieldByName("TOTAL_IMPUESTOS")) - descuento);
            if (e != 0) subtotal += e;
            i.Close();
        }
        TbrlConceptoCompSat& concepto =
            AgregaConcepto(claveProd, DesjustificaFolio(Texto(tk.FieldByName("FOLIO"))), DeDiezMilesimos(descuento),
                           DeDiezMilesimos(subtotal), descripcion, "", "ACT", 1);
        // Rounded to cents before adding, because the sum is compared with a header subtotal
        // written with two decimals: 100.006 counts as 100.01.
        sumaImportes += std::llround(Redondea(DeDiezMilesimos(subtotal), 0.01L) * 10000.0L);
        sumaDescuentos += descuento;
        TbrlDADataset& t = AbreCon(*FdtstTraslados, {{"DOCTO_PV_ID", ticket}});
        for (; !t.Eof(); t.Next()) {
            std::string clave, factor, grupo;
            double tasa = 0;
            if (!ReglasImpuesto(t, true, clave, tasa, factor, grupo)) continue;
            const double importe = t.FieldByName("IMPORTE_IMPUESTO").AsFloat();
            const double base = BaseTraslado(t, importe, tasa, factor);
            if (!FVersion33) FListaTotBasesImptos.Suma(grupo, base);
            AgregaTrasladoConcepto(concepto, clave, importe, tasa, factor, base);
        }
        // Closed for each ticket, so LlenadoCompleto later opens it afresh for the whole document.
        t.Close();
    }
    tot.Close();
    // 3.3 without included IEPS leaves the concepts as they are. 4.0 goes on to match the subtotal
    // in both cases.
    if (FVersion33 && !FIepsIncluido) return;
    // If the header says 200.01 and two tickets give 100.00 each, the first concept becomes
    // 100.01. As the quantity is 1, unit price and amount receive the same value.
    const double e = Numero(c.SubTotal()) - DeDiezMilesimos(sumaImportes);
    if (e != 0) {
        for (int i = 0; i < c.Conceptos().Count(); ++i) {
            TbrlConceptoCompSat& k = c.Conceptos().Get(i);
            const double v = Numero(k.ValorUnitario()) + e;
            // A concept that the difference would bring to zero or below is passed over for the
            // next one.
            if (v > 0) {
                k.SetValorUnitario(ImporteATexto(2, 0, v));
                k.SetImporte(ImporteATexto(2, 0.01, v));
                break;
            }
        }
    }
    if (!FIepsIncluido) return;
    const double resto = RepartirDescuento(c.Conceptos(), Numero(c.Descuento()) - DeDiezMilesimos(sumaDescuentos));
    // Whatever could not be placed would leave header and concepts with different discounts, so
    // the fill fails instead of returning such a voucher.
    if (resto != 0)
        throw std::runtime_error(std::string("Error en ") + NombreKind() + ": No se pudo repartir un descuento de " +
                                 ImporteATexto(2, 0.01, resto) + " entre los conceptos de la factura global.");
}

// Spreads R over the concepts that already have a discount and returns what could not be placed. A
// positive R raises a discount up to the concept's amount: with amount 100, discount 97 and R 5,
// it becomes 100 and 2 pass on. A negative R lowers it, but not below zero.
double TbrlCfdFillerPv::RepartirDescuento(TbrlConceptosCompSat& Conceptos, double R) {
    auto texto = [](double v) { return FormateaNumero(true, 18, 6, Redondea(v, 0.01L), 2, "F"); };
    // Rounding here and after each step lets R reach exactly 0. Otherwise a tiny remainder of the
    // floating-point subtraction would keep the R != 0 tests true.
    R = Redondea(R, 0.000001L);
    while (R != 0) {
        bool coloco = false;
        for (int i = 0; i < Conceptos.Count() && R != 0; ++i) {
            TbrlConceptoCompSat& k = Conceptos.Get(i);
            const double descuento = Numero(k.Descuento());
            // Concepts without a discount are not given one, so R may come back unplaced even if
            // their amounts had room.
            if (descuento == 0) continue;
            const double importe = Numero(k.Importe());
            double nuevo = descuento;
            if (R >= 0) {
                if (R > importe - descuento) {
                    nuevo = importe;
                    R -= importe - descuento;
                } else {
                    nuevo = descuento + R;
                    R = 0;
                }
            } else if (descuento + R > 0) {
                nuevo = descuento + R;
                R = 0;
            } else {
                R += descuento;
                nuevo = 0;
            }
            R = Redondea(R, 0.000001L);
            if (nuevo != descuento) {
                coloco = true;
                k.SetDescuento(texto(nuevo));
            }
        }
        // A pass that changed no discount means the remaining concepts are full or have no
        // discount, and another pass would do the same forever.
        if (!coloco) break;
    }
    return R;
}

}  // namespace brl
